// Options that eval, check and batch share: the times, the choice of engine
// and the drop-in library's contour settings, with its usual values as
// defaults.
#ifndef VELK_TOOL_COMMANDS_COMMAND_OPTIONS_H
#define VELK_TOOL_COMMANDS_COMMAND_OPTIONS_H

#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "evaluation/accurate_evaluation.h"
#include "evaluation/evaluation.h"
#include "output/output_file.h"

namespace velk_tool {

struct CommonOptions {
  std::string times;
  ContourSettings settings;
  bool closedForm = false;
  std::vector<CLI::Option*> contourOptions;  // --method, --terms, ..., --closed-form

  // The settings with --closed-form applied.
  ContourSettings Resolved() const;
  // The first contour option given on the command line, or nullptr.
  const CLI::Option* GivenContourOption() const;
};

// --times (required) and the contour settings.  `withMethod` is false for
// check, which runs every method itself.
void AddCommonOptions(CLI::App& command, CommonOptions& options, bool withMethod);

// Which engine eval and batch use: the accurate engine by default, the
// drop-in library with --faithful (then the contour options apply).
struct EngineOptions {
  bool faithful = false;
  double tolerance = AccurateDefaultTolerance;
};

// --faithful and --tolerance; the help of the contour options in `options`
// says that they need --faithful.
void AddEngineOptions(CLI::App& command, EngineOptions& engine, CommonOptions& options);

// Refuses a contour option without --faithful: the accurate engine places
// its own contour, and silently ignoring the option would mislead.
void RequireFaithfulForContourOptions(const CommonOptions& options, const EngineOptions& engine);

// An option that takes one of a few words, e.g. --format table|csv|json; a
// wrong word is refused with the list of the right ones.
template <class Choice>
CLI::Option* AddChoiceOption(CLI::App& command, const std::string& flags, Choice& target,
                             const std::vector<std::pair<std::string, Choice>>& choices,
                             const std::string& help) {
  std::vector<std::string> words;
  std::string defaultWord;
  for (const auto& choice : choices) {
    words.push_back(choice.first);
    if (choice.second == target) defaultWord = choice.first;
  }
  return command
      .add_option_function<std::string>(
          flags,
          [&target, choices](const std::string& word) {
            for (const auto& choice : choices)
              if (CLI::detail::to_lower(choice.first) == CLI::detail::to_lower(word))
                target = choice.second;
          },
          help)
      ->check(CLI::IsMember(words, CLI::ignore_case))
      ->default_str(defaultWord);
}

// Output to a file given with -o (output_file.h: in place only when
// complete), or to standard output for "" and "-".
class OutputStream {
 public:
  explicit OutputStream(const std::string& path);
  std::ostream& stream() { return *stream_; }
  // Flushes and closes; a write failure is an OutputFailure.
  void Close();
  // Puts the file in place; call it once every output of the run is written.
  void Commit();

 private:
  std::string path_;
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<std::ofstream> fileStream_;
  std::ostream* stream_;
};

// Help text on the chain file format, shared by the command footers.
std::string ChainFormatHelp();
std::string SpecialResultsHelp();
// Help text on the two engines and --faithful.
extern const char* const EngineHelp;

}  // namespace velk_tool

#endif
