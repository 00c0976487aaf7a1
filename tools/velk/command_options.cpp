/*
 * Gives the commands their shared options, help texts and output. AddCommonOptions binds the flags
 * to a CommonOptions that CLI11 fills while parsing, and Resolved afterwards turns it into the
 * contour settings for an evaluation. OutputStream picks standard output or a file when it is
 * built; a command writes through it and must call Close at the end, since that is where a failed
 * write comes to light.
 */
#include "command_options.h"

#include <fstream>
#include <iostream>

#include "input_error.h"
#include "time_grid.h"

namespace velk_tool {

const char* const ChainFormatHelp =
    "Chain file (JSON): an array of records in chain order, e.g.\n"
    "  [{\"kind\": \"first-order-source\", \"rate\": 0.1, \"decay\": 0.01, \"inventory\": 2,\n"
    "    \"start\": 1, \"amplitude\": 3},\n"
    "   {\"kind\": \"dispersive\", \"velocity\": 1, \"dispersivity\": 0.5, \"retardation\": 1,\n"
    "    \"decay\": 0.01, \"length\": 10},\n"
    "   {\"kind\": \"divisor\", \"divisor\": 2}]\n"
    "Kinds and parameters (all required; a record may also carry a \"note\"):\n"
    "  first-order-source         rate decay inventory start amplitude\n"
    "  solubility-limited-source  rate decay inventory start amplitude capacity\n"
    "                             (capacity: [f1, f2, f3], three factors whose product is the\n"
    "                             dissolved capacity, or one number; must be the first record)\n"
    "  dispersive                 velocity dispersivity retardation decay length\n"
    "  divisor                    divisor\n"
    "Or the raw path list as an array of numbers, e.g. [0, 7, 0.1, 0.01, 2, 1, 3].\n"
    "Either may be wrapped as {\"name\": \"label\", \"chain\": [...]}.\n";

const char* const SpecialResultsHelp =
    "Special results: the table shows them in words, CSV and JSON keep the library's value:\n"
    "  0     no output (a time not after the source's start, or a value below 1e-40)\n"
    "  -2    no closed form for this chain (only a first-order source, alone or with one\n"
    "        dispersive leg, plus divisors, has one)\n"
    "  -3    negative number of contour nodes\n"
    "  -4    malformed path list\n"
    "  -999  a leg has dispersivity 0 (the contour needs it positive; the closed form\n"
    "        accepts it)\n";

// Works on a copy, so the parsed options stay as the user gave them. The flag wins over whatever
// node count settings holds, its default included.
ContourSettings CommonOptions::Resolved() const {
  ContourSettings resolved = settings;
  if (closedForm) resolved.terms = 0;
  return resolved;
}

// CLI11 keeps references into options, which must live until parsing is done. withMethod is false
// for a command that evaluates every method itself, as check does.
void AddCommonOptions(CLI::App& command, CommonOptions& options, bool withMethod) {
  command.add_option("-t,--times", options.times, TimesHelp)->required()->type_name("TIMES");
  if (withMethod) {
    AddChoiceOption<Method>(command, "-m,--method", options.settings.method,
                            {{"direct", Method::Direct},
                             {"forward", Method::Forward},
                             {"backward", Method::Backward}},
                            "Summation on the contour: direct (direct sum), forward or backward "
                            "(recurrences)");
  }
  // Kept in a variable so that --closed-form below can exclude it: both set the node count, and a
  // command line with both is refused, even with --terms 0.
  CLI::Option* terms =
      command.add_option("-n,--terms", options.settings.terms,
                         "Number of contour nodes N (20 to 64 is usual); 0 selects the closed form")
          ->check(CLI::NonNegativeNumber)
          ->capture_default_str();
  command.add_option("--scale", options.settings.scale, "Contour scale: the contour parameter is scale/t")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command.add_option("--shift", options.settings.shift, "Real shift of the contour")
      ->capture_default_str();
  command.add_option("--aspect", options.settings.aspect, "Scale of the contour's imaginary part")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command.add_flag("--closed-form", options.closedForm,
                   "Use the closed form (terms = 0): only a first-order source, alone or with one "
                   "dispersive leg, plus divisors, has one")
      ->excludes(terms);
}

// Starts on standard output, which an empty path or "-" keeps; the pointer moves to the file once
// that has opened.
OutputStream::OutputStream(const std::string& path) : path_(path), stream_(&std::cout) {
  if (path.empty() || path == "-") return;
  file_ = std::make_unique<std::ofstream>(path);
  if (!*file_) throw InputError("cannot write " + path);
  stream_ = file_.get();
}

// Output is buffered, so a full disk may not show before the flush. Testing the stream after it
// also catches an earlier failed write, as the error state sticks.
void OutputStream::Close() {
  stream_->flush();
  if (!*stream_) throw InputError("writing " + (path_.empty() ? std::string("the output") : path_) + " failed");
}

}  // namespace velk_tool
