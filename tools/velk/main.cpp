// velk: evaluate chains of transport paths from the command line, on top of
// the accurate engine (velk.h) and the drop-in library (velk_eng.h).
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include <CLI/CLI.hpp>

#include "commands/commands.h"
#include "input/input_error.h"
#include "input/input_text.h"
#include "output/output_file.h"
#include "output/process_exit.h"
#include "velk.h"
#include "velk_eng.h"

namespace {

// "velk 0.1.0 (accurate engine 0.1.0, drop-in library 0.1.0)", from the
// headers' version macros.
std::string VersionText() {
  const auto version = [](int major, int minor, int patch) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  };
  // The tool has no version number of its own: the accurate engine's stands for both.
  const std::string accurate = version(VELK_VERSION_MAJOR, VELK_VERSION_MINOR, VELK_VERSION_PATCH);
  return "velk " + accurate + " (accurate engine " + accurate + ", drop-in library " +
         version(VELK_ENG_VERSION_MAJOR, VELK_ENG_VERSION_MINOR, VELK_ENG_VERSION_PATCH) + ")";
}

// The chosen command's exit status; its failure's message on standard
// error.
int RunChosen(const std::vector<std::unique_ptr<velk_tool::Command>>& commands) {
  using namespace velk_tool;
  // The first handler that fits is taken, so std::exception must come last: bad_alloc derives from
  // it and would otherwise be reported as an internal error. Refused input gets a status of its
  // own, while the other failures share one.
  try {
    for (const auto& command : commands)
      if (command->Chosen()) return command->Run();
  } catch (const InputError& error) {
    std::fprintf(stderr, "velk: %s\n", Printable(error.what()).c_str());
    return BadInputStatus;
  } catch (const MachineFailure& error) {
    std::fprintf(stderr, "velk: %s\n", Printable(error.what()).c_str());
    return InternalFailureStatus;
  } catch (const std::bad_alloc&) {
    // This message is fixed text, so reporting that memory has run out does not build another
    // string.
    std::fprintf(stderr, "velk: out of memory\n");
    return InternalFailureStatus;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velk: internal error: %s\n", Printable(error.what()).c_str());
    return InternalFailureStatus;
  }
  // Reached only when no command says it was chosen, which the parser's demand for a subcommand
  // should rule out. It counts as an internal failure, not as success.
  return InternalFailureStatus;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velk_tool;
  CLI::App app("velk: breakthrough curves of chains of transport paths (a decaying or "
               "solubility-limited source, advection-dispersion legs, divisors), by the accurate "
               "engine (every value with its error estimate) or, with --faithful, by the drop-in "
               "library (Laplace inversion on Talbot's contour or by closed form).",
               "velk");
  app.set_version_flag("--version", VersionText());
  // Exactly one subcommand must be given; CLI11 reports none as a parse error, so RunChosen
  // normally has one to run.
  app.require_subcommand(1);
  // The exit statuses listed here are what scripts rely on, so this text must change together with
  // the status constants and with what the commands return.
  app.footer(
      "\nCommands:\n"
      "  velk eval CHAIN... --times TIMES    values as a table, CSV or JSON; --plot FILE.svg|png\n"
      "  velk check CHAIN --times TIMES      the drop-in library's methods against the accurate engine\n"
      "  velk batch CHAINS --times TIMES     many chains on all cores, into CSV\n"
      "  velk fit DATA CHAIN                 free parameters of a chain estimated from measured data\n"
      "Run velk COMMAND --help for the options, the chain file format and the time syntax.\n"
      "Exit status: 0 done; 1 a failure that is not the input's (a write error, an internal "
      "error); 2 input refused (a message says why); 3 check --strict found times that need "
      "attention, or a fit did not converge.\n");
  // The commands are made before parsing, since each one is handed the app to set itself up in.
  // The vector stays in scope until the chosen one has run.
  std::vector<std::unique_ptr<Command>> commands;
  commands.push_back(MakeEvalCommand(app));
  commands.push_back(MakeCheckCommand(app));
  commands.push_back(MakeBatchCommand(app));
  commands.push_back(MakeFitCommand(app));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? 0 : BadInputStatus;
  }
  // This follows parsing, so help and refused options end without it, and precedes the command, so
  // it is in place before any output is begun.
  RemoveTemporariesOnSignals();
  return EndProcess(RunChosen(commands));
}
