// The two kinds of failure the tool reports to its user: input that it will
// not evaluate (a file, a chain, a time grid, an option value), after which
// main() prints the message and exits with BadInputStatus and nothing is
// evaluated; and a failure of the machine, exit InternalFailureStatus.
#ifndef VELK_TOOL_INPUT_INPUT_ERROR_H
#define VELK_TOOL_INPUT_INPUT_ERROR_H

#include <stdexcept>
#include <string>

namespace velk_tool {

// Exit status for input the tool refuses (files, chains, times, options).
constexpr int BadInputStatus = 2;
// Exit status for a failure that is not the input's: a write error, an
// unexpected exception.
constexpr int InternalFailureStatus = 1;

class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

// A failure of the machine rather than of the input (a write error, a full
// device, a thread the system will not start): exit status 1.
class MachineFailure : public std::runtime_error {
 public:
  explicit MachineFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace velk_tool

#endif
