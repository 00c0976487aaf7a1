// velk check: how far to trust the drop-in library's values of a chain at the
// given times, measured against the accurate engine.
#include <cmath>
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "evaluation/accuracy_check.h"
#include "input/chain.h"
#include "commands/command_options.h"
#include "commands/commands.h"
#include "input/input_error.h"
#include "input/number_text.h"
#include "input/option_ranges.h"
#include "evaluation/evaluation.h"
#include "output/table_output.h"
#include "input/time_grid.h"

namespace velk_tool {
namespace {

// Exit status of check --strict when some time needs attention.
constexpr int WarningStatus = 3;

// Each value needs a word in the constructor's choice list and a case in Run. The switch there has
// no default, so a format without a case would leave an empty report.
enum class Format { Table, Csv, Json };

// Two significant digits are enough to judge a miss: 0.00123 becomes "1.2e-03". An exact zero gets
// a bare "0", which sets it apart from a miss that is merely tiny.
std::string RelativeText(double value) {
  if (value == 0.0) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "%.1e", value);
  return text;
}

// Words for the table's status column only; CSV and JSON write VerdictKey instead. A verdict added
// to the enum needs its own case here, because the return after the switch would show it as ok.
std::string VerdictText(const TimeCheck& check, const Chain& chain) {
  switch (check.verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::TailOk: return "ok (tail)";
    case Verdict::NoContourValue: return "WARNING: no contour value";
    case Verdict::ReferenceUncertain: return "WARNING: accurate value uncertain";
    case Verdict::SteepFront: {
      std::string text = "WARNING: steep front";
      // The leg is found by the index stored in the record, not by its position in the vector. Its
      // number and Peclet number are added, as in " (record 2, Pe 250)"; when no record matches,
      // the text simply goes without them.
      for (const Record& record : chain.records)
        if (record.index == check.growth.legIndex) {
          char peclet[64];
          std::snprintf(peclet, sizeof peclet, " (record %d, Pe %.3g)", record.index,
                        PecletNumber(chain, record));
          text += peclet;
        }
      return text + ": trust the accurate value";
    }
    case Verdict::NotConverged: return "WARNING: too few nodes";
    case Verdict::MethodsDisagree: return "WARNING: methods differ";
    case Verdict::Inaccurate: return "WARNING: misses at N and 2N";
  }
  return "ok";
}

std::string ValueText(double value) { return Significant(value, 10); }

// Lines that start with # state the settings, then come the table, an empty line and the summary.
// Every number is rounded for reading; WriteCsv and WriteJson are the ones to use for further
// calculation.
void WriteTable(const Chain& chain, const CheckReport& report, std::ostream& out) {
  const int n = report.settings.terms;
  out << "# " << chain.name << " (" << chain.origin << "): " << DescribeRecords(chain) << "\n";
  out << "# contour: N = " << n << " and 2N = " << 2 * n << ", scale " << report.settings.scale
      << ", shift " << report.settings.shift << ", aspect " << report.settings.aspect
      << "; tolerance " << report.tolerance << " (relative)\n";
  out << "# accurate: the accurate engine's value (asked to " << report.referenceTolerance
      << ") with its estimated absolute error; the other columns: by how much each drop-in "
         "value misses it, relative\n";
  TextTable table;
  const std::string nText = "N=" + std::to_string(n);
  const std::string twoNText = "N=" + std::to_string(2 * n);
  // The header and the rows below are built separately and must keep the same order: time,
  // accurate value, its error, all methods at N, all methods at 2N, closed form, status.
  std::vector<std::string> header = {"time", "accurate", "error"};
  for (const std::string& nodes : {nText, twoNText})
    for (int m = 0; m < MethodCount; ++m) header.push_back(std::string(AllMethods[m].name) + " " + nodes);
  header.push_back("closed form");
  header.push_back("status");
  table.AddRow(header);
  for (const TimeCheck& check : report.times) {
    std::vector<std::string> row = {TimeText(check.time), ValueText(check.accurate),
                                    RelativeText(check.accurateError)};
    // The second index of contour and miss is the node count: 0 for N, 1 for 2N. It is the outer
    // loop so that the cells follow the header. A special result is a code rather than a value, so
    // a dash stands in place of its miss.
    for (int k = 0; k < 2; ++k)
      for (int m = 0; m < MethodCount; ++m)
        row.push_back(IsSpecialResult(check.contour[m][k]) ? "-" : RelativeText(check.miss[m][k]));
    row.push_back(check.closedFormApplies ? RelativeText(check.closedFormMiss) : "none");
    row.push_back(VerdictText(check, chain));
    table.AddRow(row);
  }
  // The status is the last column and holds words of very different length, hence the left
  // alignment. A column added after it would need this index changed.
  table.AlignLeft(header.size() - 1);
  table.Write(out);
  out << "\n";
  for (const std::string& line : Summary(chain, report)) out << line << "\n";
}

// Unlike the table, this keeps the contour values themselves beside their misses, at full
// precision and with special results as the library's numbers. All values come first and all
// misses after them, so the two header loops and the two row loops must stay in step.
void WriteCsv(const CheckReport& report, std::ostream& out) {
  std::vector<std::string> header = {"time"};
  for (const char* nodes : {"N", "2N"})
    for (int m = 0; m < MethodCount; ++m) header.push_back(std::string(AllMethods[m].name) + "_" + nodes);
  header.insert(header.end(), {"closed_form", "accurate", "accurate_error"});
  for (const char* nodes : {"N", "2N"})
    for (int m = 0; m < MethodCount; ++m)
      header.push_back(std::string(AllMethods[m].name) + "_" + nodes + "_miss");
  header.insert(header.end(), {"closed_form_miss", "left_arm_growth", "status"});
  out << CsvRow(header);
  for (const TimeCheck& check : report.times) {
    std::vector<std::string> row = {ExactNumber(check.time)};
    for (int k = 0; k < 2; ++k)
      for (int m = 0; m < MethodCount; ++m) row.push_back(ExactNumber(check.contour[m][k]));
    row.push_back(ExactNumber(check.closedForm));
    row.push_back(ExactNumber(check.accurate));
    row.push_back(ExactNumber(check.accurateError));
    for (int k = 0; k < 2; ++k)
      for (int m = 0; m < MethodCount; ++m) row.push_back(ExactNumber(check.miss[m][k]));
    // An empty field says that no closed form applies; a 0 here would read as a perfect match.
    row.push_back(check.closedFormApplies ? ExactNumber(check.closedFormMiss) : "");
    row.push_back(ExactNumber(check.growth.exponent));
    row.push_back(VerdictKey(check.verdict));
    out << CsvRow(row);
  }
}

// JSON has no notation for infinity or NaN, so such a number becomes null and the document stays
// readable by any parser.
nlohmann::json Finite(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

void WriteJson(const Chain& chain, const CheckReport& report, std::ostream& out) {
  nlohmann::json document;
  // A braced list becomes a JSON object only because each of its elements is a pair that starts
  // with a string. The pairs of numbers further down have no such key and become arrays.
  document["chain"] = {{"name", chain.name}, {"file", chain.origin},
                       {"records", DescribeRecords(chain)}, {"pathList", chain.pathList}};
  document["settings"] = SettingsJson(report.settings);
  document["tolerance"] = report.tolerance;
  document["referenceTolerance"] = report.referenceTolerance;
  document["peak"] = report.peak;
  document["times"] = nlohmann::json::array();
  for (const TimeCheck& check : report.times) {
    // Declared inside the loop so that each time starts from empty objects. Both are keyed by
    // method name, and each entry is a pair, the value for N first and the one for 2N second.
    nlohmann::json contour, miss;
    for (int m = 0; m < MethodCount; ++m) {
      contour[std::string(AllMethods[m].name)] = {check.contour[m][0], check.contour[m][1]};
      miss[std::string(AllMethods[m].name)] = {Finite(check.miss[m][0]), Finite(check.miss[m][1])};
    }
    // Null covers two cases here: no closed form applies, or its miss is not finite.
    miss["closedForm"] = check.closedFormApplies ? Finite(check.closedFormMiss) : nlohmann::json(nullptr);
    document["times"].push_back({{"time", check.time},
                                 {"contour", contour},
                                 {"closedForm", check.closedForm},
                                 {"accurate", check.accurate},
                                 {"accurateError", check.accurateError},
                                 {"miss", miss},
                                 {"leftArmGrowth", Finite(check.growth.exponent)},
                                 {"status", VerdictKey(check.verdict)}});
  }
  document["summary"] = Summary(chain, report);
  out << document.dump(2) << "\n";
}

// The constructor binds the options to the members, parsing fills them, and Run reads them. CLI11
// keeps references to these members, so the object must stay at its address from construction
// until parsing is over.
class CheckCommand : public Command {
 public:
  explicit CheckCommand(CLI::App& app) {
    command_ = app.add_subcommand("check", "Measure the drop-in library's values against the accurate engine at the given times");
    command_->add_option("chain", file_, "Chain file (JSON)")->required()
        ->type_name("CHAIN");
    // Without --method, but --closed-form and --terms 0 are still accepted by the parser; Run has
    // to refuse them.
    AddCommonOptions(*command_, options_, false);
    command_->add_option("--tolerance", tolerance_,
                         "Relative miss of the accurate value that counts as accurate for the "
                         "drop-in library's values")
        ->check(NumberWithin(MinTolerance, MaxTolerance))
        ->capture_default_str();
    AddChoiceOption<Format>(*command_, "-f,--format", format_,
                            {{"table", Format::Table}, {"csv", Format::Csv}, {"json", Format::Json}},
                            "Output format: table, csv or json");
    command_->add_option("-o,--output", output_, "Write the report to this file instead of standard output")
        ->type_name("FILE");
    command_->add_flag("--strict", strict_, "Exit with status 3 when some time needs attention");
    // The figures in this text are typed in, not taken from constants, so a change of a threshold
    // or of an exit status must be repeated here by hand.
    command_->footer(
        std::string("\n") + TimesHelp +
        "\n\nEach of the drop-in library's values -- the three methods at N and 2N nodes and the "
        "closed form where the chain has one -- is compared with the accurate engine's value, "
        "the value to trust, and its relative miss is shown. The status concerns the value at N "
        "nodes (what eval --faithful gives): ok when every method is within --tolerance of the "
        "accurate value. The three methods sum the same nodes and can agree on a wrong value. "
        "The closed form's miss is shown beside them (its erfc fits are accurate to about "
        "1e-6). The accurate value is asked 100 times more accurate than --tolerance, and at "
        "least to 1e-12.\n\n"
        "Steep fronts: a dispersive leg with a Peclet number L/alpha of about 100 or more makes "
        "the contour sum unreliable before and at its front at any N (the leg's transfer "
        "function grows like e^(Pe/2) on the contour's left arm). Where the growth exponent "
        "G = max over s <= 0 of sum P (1 - Re sqrt(1 + 4 alpha R (s + mu)/v)) + s (t - start), "
        "with P = L/(2 alpha), reaches 25 and the value misses, check names the steep front as "
        "the reason.\n\n"
        "Status: ok; ok (tail): not within the tolerance of the value itself but of the curve's "
        "peak; WARNING otherwise: steep front, too few nodes (2N is within the tolerance or ten "
        "times closer: raise --terms), methods differ, misses at N and 2N, accurate value "
        "uncertain. Exit status 0, or 3 with --strict when a WARNING was given.\n\n"
        "A decay chain is refused (exit status 2): the drop-in library carries one substance and "
        "cannot read one, so there is nothing of it to check; velk eval gives each member's "
        "accurate values with their error estimates.\n\n" +
        ChainFormatHelp() + "\n" + SpecialResultsHelp());
  }

  bool Chosen() const override { return command_->parsed(); }

  int Run() override {
    // The times and the chain are read and every refusal is made before the output is opened, so
    // bad input never touches the report file.
    const std::vector<double> times = ParseTimes(options_.times);
    const Chain chain = ReadChainFile(file_);
    if (chain.IsDecayChain())
      throw InputError(chain.origin + ": \"" + chain.name + "\" is a decay chain: velk check "
                       "measures the drop-in library, which cannot read a decay chain; velk eval "
                       "gives each member's accurate values with their error estimates");
    RequireDropInReadable(chain, "velk check measures the drop-in library and cannot judge it; "
                                 "velk eval gives its accurate values");
    ContourSettings settings = options_.Resolved();
    // Zero terms arrives from --terms 0 as well as from --closed-form, which Resolved turns into
    // zero. Doubling zero nodes gives no second sum to compare with, so there would be nothing to
    // check.
    if (settings.terms == 0)
      throw InputError("check compares contour sums: give --terms N with N >= 1, not the closed form");
    // Opened before the evaluation, so that a path that cannot be written is reported before the
    // work is done and not after it.
    OutputStream output(output_);
    const CheckReport report = CheckAccuracy(chain, times, settings, tolerance_);
    switch (format_) {
      case Format::Table: WriteTable(chain, report, output.stream()); break;
      case Format::Csv: WriteCsv(report, output.stream()); break;
      case Format::Json: WriteJson(chain, report, output.stream()); break;
    }
    // Close throws when writing failed, which keeps Commit from putting an incomplete report in
    // place. The two must stay in this order.
    output.Close();
    output.Commit();
    // The report is complete and in place by now, so exit status 3 still comes with a full report.
    // One warning among the times is enough for it.
    if (!strict_) return 0;
    for (const TimeCheck& check : report.times)
      if (IsWarning(check.verdict)) return WarningStatus;
    return 0;
  }

 private:
  // Owned by the application, which must therefore outlive this object.
  CLI::App* command_;
  std::string file_;
  CommonOptions options_;
  // capture_default_str copies the value into the help text when the option is added, so the
  // default has to be set here and not later.
  double tolerance_ = DefaultTolerance;
  Format format_ = Format::Table;
  std::string output_;
  bool strict_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeCheckCommand(CLI::App& app) { return std::make_unique<CheckCommand>(app); }

}  // namespace velk_tool
