/*
 * Defines the options and help texts that the subcommands share, and directs their output to a
 * file or to standard output. AddCommonOptions binds options to the caller's CommonOptions and
 * lists the contour options there; AddEngineOptions then edits the descriptions in that list, so
 * it has to come second. After parsing, RequireFaithfulForContourOptions searches the same list
 * for an option that was given, and Resolved turns the closed-form flag into zero terms. An
 * OutputStream is constructed, written to, closed and committed, in that order.
 */
#include "commands/command_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iostream>

#include "input/input_error.h"
#include "input/number_text.h"
#include "input/record_kinds.h"
#include "input/option_ranges.h"
#include "input/time_grid.h"

namespace velk_tool {

// Only the list of kinds is generated from the table. The example and the notes around it are
// plain text and must be kept in line with the chain reader by hand.
std::string ChainFormatHelp() {
  // The kinds and their parameters come from the one table of them
  // (record_kinds.h).
  constexpr std::size_t NameWidth = 27;
  std::string kinds;
  for (const KindDescription& kindInfo : AllKinds()) {
    std::string line = "  " + kindInfo.name;
    if (InDecayChain(kindInfo.kind) && IsLeg(kindInfo.kind)) line += " (decay chain)";
    // Pads the name so that the parameters line up. A line of 12 characters grows to 29, while one
    // of 35 grows to 36, so that at least one space always separates the name from its first
    // parameter.
    line.resize(std::max(line.size() + 1, NameWidth + 2), ' ');
    for (const ParameterDescription& parameter : kindInfo.parameters)
      line += parameter.optional ? "[" + parameter.name + "] " : parameter.name + " ";
    if (!DropInReads(kindInfo.kind)) line += "(accurate engine only)";
    while (line.back() == ' ') line.pop_back();
    // Each parameter was added with a space after it, and the loop above strips the last one. It
    // needs no test for an empty line, because it stops at the name at the latest.
    kinds += line + "\n";
  }
  return "Chain file (JSON): an array of records in chain order, e.g.\n"
         "  [{\"kind\": \"first-order-source\", \"rate\": 0.1, \"decay\": 0.01, \"inventory\": 2,\n"
         "    \"start\": 1, \"amplitude\": 3},\n"
         "   {\"kind\": \"dispersive\", \"velocity\": 1, \"dispersivity\": 0.5, \"retardation\": 1,\n"
         "    \"decay\": 0.01, \"length\": 10},\n"
         "   {\"kind\": \"divisor\", \"divisor\": 2}]\n"
         "Kinds and parameters (all required but those in brackets; a record may also carry a "
         "\"note\"):\n" +
         kinds +
         "A capacity is [f1, f2, f3], three factors whose product is the dissolved capacity, or one\n"
         "number; a solubility-limited source must be the first record; matrix_depth absent: an\n"
         "unlimited matrix.\n"
         "A decay chain starts with its decay-chain source, whose \"members\" (parent first, at most\n"
         "10) are each {\"name\", \"decay\", \"inventory\", \"rate\"} and optionally \"branching\"\n"
         "(default 1); its dispersive legs give \"retardation\" as a list, one per member, and no\n"
         "\"decay\"; velk eval writes a value and an error column per member, \"CHAIN:MEMBER\".\n"
         "Or the raw path list as an array of numbers, e.g. [0, 7, 0.1, 0.01, 2, 1, 3].\n"
         "Either may be wrapped as {\"name\": \"label\", \"chain\": [...]}, with \"time_unit\" and\n"
         "\"output_unit\" for the plot's axis labels.\n";
}

// The tolerances and the exit status are written out as text, so they do not follow a change of
// the constants. The extern declaration in the header gives this const pointer external linkage;
// without it the other files could not link to it.
const char* const EngineHelp =
    "Engine: the accurate engine by default: every value to --tolerance (relative, default 1e-12) "
    "with an estimate of its absolute error, and a warning on standard error naming each time "
    "whose estimate misses the tolerance; a chain the engine cannot evaluate is refused (exit "
    "status 2). --faithful: the drop-in library exactly as it computes, in its own layout (no "
    "error estimates), with --method, --terms, --scale, --shift, --aspect and --closed-form, "
    "which need --faithful; a warning names each time where its value differs from the "
    "accurate engine's by more than 1e-6 relative. The drop-in library carries one substance: "
    "--faithful refuses a decay chain (exit status 2), which the accurate engine evaluates member "
    "by member.";

std::string SpecialResultsHelp() {
  std::string help =
      "Special results of the drop-in library (--faithful): the table shows them in words, CSV and\n"
      "JSON keep the library's value:\n"
      "  0     no output (a time not after the source's start, or a value below 1e-40)\n";
  for (const SpecialResult& special : AllSpecialResults) {
    std::string code = Significant(special.value, 6);
    // Six characters is the width of the "0" row typed above, so the explanations line up with it.
    // A longer code still gets one space: 7 characters become 8.
    code.resize(std::max<std::size_t>(code.size() + 1, 6), ' ');
    help += "  " + code + special.words + ": " + special.explanation + "\n";
  }
  return help;
}

// What counts is whether the option was given, not its value, so one set to its own default is
// found too. The search follows the order of registration: with --shift typed before --method, the
// result is --method.
const CLI::Option* CommonOptions::GivenContourOption() const {
  for (const CLI::Option* option : contourOptions)
    if (option->count() > 0) return option;
  return nullptr;
}

// Works on a copy, so the parsed settings stay as given. Callers should use this and not
// `settings`, which knows nothing of --closed-form.
ContourSettings CommonOptions::Resolved() const {
  ContourSettings resolved = settings;
  if (closedForm) resolved.terms = 0;
  return resolved;
}

namespace {

// "Summation on the contour: direct (direct sum), forward (forward
// recurrence), ..." from the table of methods.
std::string MethodHelp() {
  std::string help = "Summation on the contour:";
  for (int m = 0; m < MethodCount; ++m)
    help += std::string(m == 0 ? " " : ", ") + AllMethods[m].name + " (" + AllMethods[m].title + ")";
  return help;
}

}  // namespace

// CLI11 stores references to the fields of `options`, so the struct must not move or be destroyed
// before parsing is done. Each contour option added here must also go into contourOptions, or it
// would be accepted without --faithful and have no effect.
void AddCommonOptions(CLI::App& command, CommonOptions& options, bool withMethod) {
  command.add_option("-t,--times", options.times, TimesHelp)->required()->type_name("TIMES");
  if (withMethod) {
    std::vector<std::pair<std::string, Method>> methods;
    for (const MethodDescription& description : AllMethods)
      methods.emplace_back(description.name, description.method);
    options.contourOptions.push_back(AddChoiceOption<Method>(command, "-m,--method", options.settings.method,
                            methods,
                            MethodHelp()));
  }
  // The pointer is kept because --closed-form has to name this option as the one it excludes.
  CLI::Option* terms =
      command.add_option("-n,--terms", options.settings.terms,
                         "Number of contour nodes N (20 to 64 is usual); 0 selects the closed form")
          ->check(TermsRange())
          ->capture_default_str();
  options.contourOptions.push_back(terms);
  options.contourOptions.push_back(command.add_option("--scale", options.settings.scale, "Contour scale: the contour parameter is scale/t")
      ->check(NumberWithin(MinContourFactor, MaxContourFactor))
      ->capture_default_str());
  options.contourOptions.push_back(
      command.add_option("--shift", options.settings.shift, "Real shift of the contour")
          ->check(NumberWithin(-MaxContourShift, MaxContourShift))
          ->capture_default_str());
  options.contourOptions.push_back(
      command.add_option("--aspect", options.settings.aspect, "Scale of the contour's imaginary part")
          ->check(NumberWithin(MinContourFactor, MaxContourFactor))
          ->capture_default_str());
  // Giving --terms together with --closed-form is a parse error. Otherwise Resolved would replace
  // the given number of nodes by zero without a word.
  options.contourOptions.push_back(command.add_flag("--closed-form", options.closedForm,
                   "Use the closed form (terms = 0): only a first-order source, alone or with one "
                   "dispersive leg, plus divisors, has one")
      ->excludes(terms));
}

void AddEngineOptions(CLI::App& command, EngineOptions& engine, CommonOptions& options) {
  // Needs the list that AddCommonOptions fills. Call it once per command, since each call puts the
  // prefix in front again. The check command does not call it, so its help shows the descriptions
  // without the prefix.
  for (CLI::Option* option : options.contourOptions)
    option->description("With --faithful: " + option->get_description());
  command.add_flag("--faithful", engine.faithful,
                   "Use the drop-in library (Manypath, ManypathArray) with its contour options, "
                   "exactly as it computes, instead of the accurate engine; warns where its value "
                   "differs from the accurate one by more than 1e-6 relative; refuses a decay chain, "
                   "which the drop-in library cannot read");
  command.add_option("--tolerance", engine.tolerance,
                     "Relative accuracy asked of the accurate engine; a time whose error estimate "
                     "misses it is named in a warning")
      ->check(NumberWithin(MinTolerance, MaxTolerance))
      ->capture_default_str();
}

// Call this after parsing, when the options know whether they were given. The message names only
// the first one found, even if several were.
void RequireFaithfulForContourOptions(const CommonOptions& options, const EngineOptions& engine) {
  if (engine.faithful) return;
  const CLI::Option* given = options.GivenContourOption();
  if (given == nullptr) return;
  throw InputError(given->get_name() + " sets the drop-in library's contour: add --faithful to "
                   "use the drop-in library (the accurate engine, the default, chooses its own "
                   "contour and nodes for --tolerance)");
}

// Standard output is the starting target, and an empty path or "-" keeps it. For a file, the data
// goes to the path that OutputFile supplies, while messages name the path the user typed. Binary
// mode keeps line ends the same on each platform.
OutputStream::OutputStream(const std::string& path) : path_(path), stream_(&std::cout) {
  if (path.empty() || path == "-") return;
  file_ = std::make_unique<OutputFile>(path);
  fileStream_ = std::make_unique<std::ofstream>(file_->WritePath(), std::ios::binary | std::ios::trunc);
  if (!*fileStream_) throw InputError("cannot write " + path + ": " + std::strerror(errno));
  stream_ = fileStream_.get();
}

void OutputStream::Close() {
  const std::string name = file_ ? path_ : std::string("standard output");
  stream_->flush();
  if (fileStream_) fileStream_->close();
  // stream_ points at fileStream_ when there is a file, so one test covers failed writes, a failed
  // flush and a failed close. For standard output, flushing std::cout may only hand the text to
  // C's buffer, so stdout is flushed as well to bring out errors such as a full disk.
  if (!*stream_ || (!file_ && std::fflush(stdout) != 0))
    throw OutputFailure("writing " + name + " failed: " + std::strerror(errno));
}

// Kept apart from Close so that a command with several outputs can finish them all before it puts
// the first in place. Standard output has nothing to commit.
void OutputStream::Commit() {
  if (file_) file_->Commit();
}

}  // namespace velk_tool
