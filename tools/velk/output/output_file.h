// Output files that appear complete or not at all.  Each is written to a
// temporary file in the same folder ".NAME.velk-XXXXXX" and renamed onto
// its name only by Commit, after a successful write and close; a run that
// fails, or is ended by SIGINT, SIGTERM or SIGHUP, removes its temporaries
// and leaves whatever stood at the name before.  A name that is not a
// regular file (a device such as /dev/null, a pipe) is written directly:
// renaming onto it would replace it.
#ifndef VELK_TOOL_OUTPUT_OUTPUT_FILE_H
#define VELK_TOOL_OUTPUT_OUTPUT_FILE_H

#include <stdexcept>
#include <string>

#include "input/input_error.h"

namespace velk_tool {

// A write that failed (a full device, a closed pipe): exit status 1.
class OutputFailure : public MachineFailure {
 public:
  explicit OutputFailure(const std::string& message) : MachineFailure(message) {}
};

class OutputFile {
 public:
  // Creates the temporary (an InputError when the folder cannot take it).
  explicit OutputFile(const std::string& target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& Target() const { return target_; }
  // Where to write: the temporary, or the target itself when it is special.
  const std::string& WritePath() const { return writePath_; }
  // Renames the temporary onto the target (an OutputFailure if that fails).
  void Commit();

 private:
  std::string target_;
  std::string writePath_;
  bool temporary_ = false;
  bool committed_ = false;
};

// Removes every temporary not yet committed; async-signal-safe, for the
// signal handlers and PLplot's exit handler.
void RemoveTemporaries();

// Installs the handlers for SIGINT, SIGTERM and SIGHUP that remove the
// temporaries and then end the process by the same signal.
void RemoveTemporariesOnSignals();

}  // namespace velk_tool

#endif
