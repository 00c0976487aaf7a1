// velk check: how far to trust the values of a chain at the given times.
#include <cmath>
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "accuracy_check.h"
#include "chain.h"
#include "command_options.h"
#include "commands.h"
#include "input_error.h"
#include "evaluation.h"
#include "table_output.h"
#include "time_grid.h"

namespace velk_tool {
namespace {

// Exit status of check --strict when some time needs attention.
constexpr int WarningStatus = 3;

enum class Format { Table, Csv, Json };

// Two significant digits, so 0.000123 gives "1.2e-04". An exact zero is written as plain "0" to
// set it apart from a difference that is merely tiny.
std::string RelativeText(double value) {
  if (value == 0.0) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "%.1e", value);
  return text;
}

// A difference relative to the time's estimate.
double Relative(double error, const TimeCheck& check) {
  // Zero is taken first, so that no error against a zero estimate gives 0 and not 0/0.
  if (error == 0.0) return 0.0;
  // With an estimate of 0 or NaN the comparison is false and the result is infinite. Otherwise the
  // sign of the estimate does not matter: an error of 2e-9 on an estimate of -4e-3 gives 5e-7.
  return std::fabs(check.estimate) > 0.0 ? error / std::fabs(check.estimate) : HUGE_VAL;
}

// Words for the status column of the table; the other formats use VerdictKey. The switch has no
// default, so a Verdict added later needs its own case here, or it would fall through to the last
// line and read as "ok".
std::string VerdictText(const TimeCheck& check, const Chain& chain) {
  switch (check.verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::TailOk: return "ok (tail)";
    case Verdict::NoContourValue: return "WARNING: no contour value";
    case Verdict::SteepFront: {
      std::string text = "WARNING: steep front";
      // Looks up the leg that check.growth names by its record number, to show it with its Peclet
      // number. When no record has that number the text goes without the parenthesis.
      for (const Record& record : chain.records)
        if (record.number == check.growth.legNumber) {
          char peclet[64];
          std::snprintf(peclet, sizeof peclet, " (record %d, Pe %.3g)", record.number,
                        PecletNumber(chain, record));
          text += peclet;
        }
      return text + (check.closedFormApplies ? ": trust the closed form" : ": value unknown");
    }
    case Verdict::NotConverged: return "WARNING: N and 2N differ";
    case Verdict::MethodsDisagree: return "WARNING: methods differ";
    case Verdict::ClosedFormDiffers: return "WARNING: closed form differs";
  }
  return "ok";
}

void WriteTable(const Chain& chain, const CheckReport& report, std::ostream& out) {
  const int n = report.settings.terms;
  out << "# " << chain.name << " (" << chain.origin << "): " << DescribeRecords(chain) << "\n";
  out << "# contour: N = " << n << " and 2N = " << 2 * n << ", scale " << report.settings.scale
      << ", shift " << report.settings.shift << ", aspect " << report.settings.aspect
      << "; tolerance " << report.tolerance << " (relative)\n";
  out << "# methods: largest difference of direct, forward and backward (at N and at 2N); "
         "N vs 2N and vs closed: differences of the direct sum; all relative to the estimate\n";
  TextTable table;
  const std::string nText = "N=" + std::to_string(n);
  const std::string twoNText = "N=" + std::to_string(2 * n);
  table.AddRow({"time", "direct " + nText, "direct " + twoNText, "closed form", "methods",
                nText + " vs " + twoNText, "vs closed", "estimate", "error", "status"});
  for (const TimeCheck& check : report.times) {
    // Without a contour value the differences mean nothing, so their cells show a dash; the value
    // cells still go through ResultText.
    const bool special = check.verdict == Verdict::NoContourValue;
    // contour is indexed by method, then by node count: [0][0] is the direct sum at N and [0][1]
    // the one at 2N. The forward and backward sums have no column of their own here and show
    // through methodSpread.
    table.AddRow({TimeText(check.time), ResultText(check.contour[0][0], check.time, chain),
                  ResultText(check.contour[0][1], check.time, chain),
                  check.closedFormApplies ? ResultText(check.closedForm, check.time, chain) : "none",
                  special ? "-" : RelativeText(Relative(check.methodSpread, check)),
                  special ? "-" : RelativeText(Relative(check.termChange, check)),
                  special || !check.closedFormApplies ? "-" : RelativeText(Relative(check.closedFormGap, check)),
                  ResultText(check.estimate, check.time, chain),
                  special ? "-" : RelativeText(check.relativeError), VerdictText(check, chain)});
  }
  // Counting from 0, column 9 is the status, whose texts differ widely in length. A column added
  // before it in AddRow shifts this number.
  table.AlignLeft(9);
  table.Write(out);
  out << "\n";
  for (const std::string& line : Summary(chain, report)) out << line << "\n";
}

void WriteCsv(const CheckReport& report, std::ostream& out) {
  out << CsvRow({"time", "direct_N", "forward_N", "backward_N", "direct_2N", "forward_2N",
                 "backward_2N", "closed_form", "left_arm_growth", "estimate", "error_estimate",
                 "relative_error", "status"});
  for (const TimeCheck& check : report.times) {
    std::vector<std::string> row = {ExactNumber(check.time)};
    // The node count is the outer loop, so the three methods at N come before the three at 2N. The
    // header above has the same order and must change together with this loop.
    for (int k = 0; k < 2; ++k)
      for (int m = 0; m < MethodCount; ++m) row.push_back(ExactNumber(check.contour[m][k]));
    row.push_back(ExactNumber(check.closedForm));
    row.push_back(ExactNumber(check.growth.exponent));
    row.push_back(ExactNumber(check.estimate));
    row.push_back(ExactNumber(check.errorEstimate));
    row.push_back(ExactNumber(check.relativeError));
    row.push_back(VerdictKey(check.verdict));
    out << CsvRow(row);
  }
}

// JSON has no notation for infinity or NaN, so such a value becomes null.
nlohmann::json Finite(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// Builds the whole document in memory and writes it in one go. The json type keeps object keys
// sorted by name, so the order of the assignments here does not show in the output.
void WriteJson(const Chain& chain, const CheckReport& report, std::ostream& out) {
  nlohmann::json document;
  document["chain"] = {{"name", chain.name}, {"file", chain.origin},
                       {"records", DescribeRecords(chain)}, {"pathList", chain.pathList}};
  document["settings"] = SettingsJson(report.settings);
  document["tolerance"] = report.tolerance;
  document["peak"] = report.peak;
  // Set to an array up front, so that a report without times gives [] and does not lack the key.
  document["times"] = nlohmann::json::array();
  for (const TimeCheck& check : report.times) {
    nlohmann::json contour;
    for (int m = 0; m < MethodCount; ++m)
      contour[MethodName(AllMethods[m])] = {check.contour[m][0], check.contour[m][1]};
    document["times"].push_back({{"time", check.time},
                                 {"contour", contour},
                                 {"closedForm", check.closedForm},
                                 {"leftArmGrowth", Finite(check.growth.exponent)},
                                 {"estimate", check.estimate},
                                 {"errorEstimate", check.errorEstimate},
                                 {"relativeError", Finite(check.relativeError)},
                                 {"status", VerdictKey(check.verdict)}});
  }
  document["summary"] = Summary(chain, report);
  out << document.dump(2) << "\n";
}

// The constructor hands CLI11 references to the members, parsing fills them, and Run reads them.
// The object must therefore stay at its address until parsing is over, which the unique_ptr from
// MakeCheckCommand allows.
class CheckCommand : public Command {
 public:
  explicit CheckCommand(CLI::App& app) {
    command_ = app.add_subcommand("check", "Report how accurate a chain's values are at the given times");
    command_->add_option("chain", file_, "Chain file (JSON)")->required()
        ->type_name("CHAIN");
    // The false leaves out --method, since the report compares all three methods anyway.
    AddCommonOptions(*command_, options_, false);
    command_->add_option("--tolerance", tolerance_, "Relative error that counts as accurate")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    AddChoiceOption<Format>(*command_, "-f,--format", format_,
                            {{"table", Format::Table}, {"csv", Format::Csv}, {"json", Format::Json}},
                            "Output format: table, csv or json");
    command_->add_option("-o,--output", output_, "Write the report to this file instead of standard output")
        ->type_name("FILE");
    command_->add_flag("--strict", strict_, "Exit with status 3 when some time needs attention");
    command_->footer(
        std::string("\n") + TimesHelp +
        "\n\nThe error estimate of the value at N nodes is the larger of the spread of the three "
        "methods and the change from N to 2N nodes; the difference from the closed form is "
        "judged against the closed form's own accuracy (about 1e-6) when that is coarser. "
        "The three methods sum the same nodes and can agree on a wrong value; N against 2N and "
        "the closed form are the independent checks.\n\n"
        "Steep fronts: a dispersive leg with a Peclet number L/alpha of about 100 or more makes "
        "the contour sum unreliable before and at its front at any N (the leg's transfer "
        "function grows like e^(Pe/2) on the contour's left arm). check flags every time where "
        "the growth exponent G = max over s <= 0 of sum P (1 - Re sqrt(1 + 4 alpha R (s + mu)/v)) "
        "+ s (t - start), with P = L/(2 alpha), reaches 25; where the chain has a closed form, "
        "that is the value to trust there.\n\n"
        "Status: ok; ok (tail): not within the tolerance of the value itself but of the curve's "
        "peak; WARNING otherwise. Exit status 0, or 3 with --strict when a WARNING was given.\n\n" +
        ChainFormatHelp + "\n" + SpecialResultsHelp);
  }

  bool Chosen() const override { return command_->parsed(); }

  // Times, chain and settings are read and tested before the output opens, because opening a file
  // empties it and bad input would otherwise cost the user an earlier report. The check itself
  // runs after that, so an unwritable path is reported before the computation.
  int Run() override {
    const std::vector<double> times = ParseTimes(options_.times);
    const Chain chain = ReadChainFile(file_);
    // Resolved turns --closed-form into terms = 0, so the one test below catches that flag as well
    // as --terms 0.
    ContourSettings settings = options_.Resolved();
    if (settings.terms == 0)
      throw InputError("check compares contour sums: give --terms N with N >= 1, not the closed form");
    OutputStream output(output_);
    const CheckReport report = CheckAccuracy(chain, times, settings, tolerance_);
    switch (format_) {
      case Format::Table: WriteTable(chain, report, output.stream()); break;
      case Format::Csv: WriteCsv(report, output.stream()); break;
      case Format::Json: WriteJson(chain, report, output.stream()); break;
    }
    // Comes before the exit status is decided: a failed write throws here and does not end as a 0
    // or a 3.
    output.Close();
    // Without --strict the status stays 0 even when the report shows warnings; with it, the first
    // warning found settles the result.
    if (!strict_) return 0;
    for (const TimeCheck& check : report.times)
      if (IsWarning(check.verdict)) return WarningStatus;
    return 0;
  }

 private:
  CLI::App* command_;
  std::string file_;
  CommonOptions options_;
  double tolerance_ = DefaultTolerance;
  Format format_ = Format::Table;
  std::string output_;
  bool strict_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeCheckCommand(CLI::App& app) { return std::make_unique<CheckCommand>(app); }

}  // namespace velk_tool
