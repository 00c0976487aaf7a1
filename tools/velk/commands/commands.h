// The three commands of velk.  Each registers its subcommand and options on
// the application, and runs when it was chosen.
#ifndef VELK_TOOL_COMMANDS_COMMANDS_H
#define VELK_TOOL_COMMANDS_COMMANDS_H

#include <CLI/CLI.hpp>

namespace velk_tool {

class Command {
 public:
  virtual ~Command() = default;
  virtual bool Chosen() const = 0;
  virtual int Run() = 0;  // the exit status
};

std::unique_ptr<Command> MakeEvalCommand(CLI::App& app);
std::unique_ptr<Command> MakeCheckCommand(CLI::App& app);
std::unique_ptr<Command> MakeBatchCommand(CLI::App& app);
std::unique_ptr<Command> MakeFitCommand(CLI::App& app);

}  // namespace velk_tool

#endif
