// velk fit: estimates a chain's free parameters from measured data by
// weighted least squares, with the solver and report that velk.fit uses too
// (src/fitting), and reports the estimates, their uncertainties and how well
// the chain fits; optionally a plot of data, fit and residuals.
#include <iostream>

#include "commands/command_options.h"
#include "commands/commands.h"
#include "fitting/least_squares.h"
#include "input/fit_chain.h"
#include "input/fit_data.h"
#include "input/input_error.h"
#include "input/input_text.h"
#include "input/number_text.h"
#include "input/option_ranges.h"
#include "input/suggest.h"
#include "output/fit_report.h"
#include "plotting/fit_plot.h"
#include "plotting/plot.h"

namespace velk_tool {
namespace {

using velk_fitting::FitInputError;
using velk_fitting::MaxIterationsBound;

// Exit status of a fit that did not converge (its report is written).
constexpr int NotConvergedStatus = 3;
// From this many data points on, each iteration is reported on standard
// error as it ends: an iteration evaluates the chain and its derivatives at
// every point.
constexpr std::size_t ProgressPoints = 10000;
// Both ends stay clear of 0 and 1: an interval of level 0 has no width, and one of level 1 would
// have to be unbounded.
constexpr double MinConfidence = 0.01, MaxConfidence = 0.9999;

// The member a decay chain's data row names: by its name, or by the
// CHAIN:MEMBER name velk eval gives its columns.
int MemberOf(const Chain& chain, const std::string& written, const std::string& where) {
  // The index returned is the position in memberNames, from 0. A row may use either spelling, so
  // in a chain named "site" both "U-234" and "site:U-234" give the same member. The match is
  // exact, case included.
  const std::vector<std::string>& names = chain.memberNames;
  for (std::size_t m = 0; m < names.size(); ++m)
    if (written == names[m] || written == chain.name + ":" + names[m]) return static_cast<int>(m);
  // Only the suggestion needs the bare name: a misspelt "site:U-23" is compared with the members
  // as "U-23", since the prefix would make it look far from each of them. Text without the prefix
  // is compared whole.
  const std::string prefix = chain.name + ":";
  const std::string bare = written.compare(0, prefix.size(), prefix) == 0 ? written.substr(prefix.size()) : written;
  throw InputError(where + ": the chain \"" + chain.name + "\" has no member " + Quoted(written) +
                   DidYouMean(bare, names) + " (name one of " + QuotedList(names) + ")");
}

// Each row's member, from 0; refuses data and chain that do not go together.
std::vector<int> MembersOf(const Chain& chain, const MeasuredData& data) {
  // This check and the next tie the two inputs together: past them, data.members is filled exactly
  // when the chain is a decay chain, and the code below relies on that instead of asking again.
  if (chain.IsDecayChain() && data.members.empty())
    throw InputError(data.path + ": \"" + chain.name + "\" is a decay chain: each row names the member it "
                     "measures, in a \"member\" column (header member,time,value[,sigma]; the member by "
                     "its name or as CHAIN:MEMBER)");
  if (!chain.IsDecayChain() && !data.members.empty())
    throw InputError(data.path + ": the data have a \"member\" column, but \"" + chain.name +
                     "\" is not a decay chain");
  // Without a member column the loop does not run and the result is empty. Otherwise entry i
  // belongs to data row i, and lines[i] puts the row's place in the file into a refusal, as in
  // "data.csv:7".
  std::vector<int> members;
  for (std::size_t i = 0; i < data.members.size(); ++i)
    members.push_back(MemberOf(chain, data.members[i], data.path + ":" + std::to_string(data.lines[i])));
  return members;
}

// The fit's problem: the chain file's path list and free parameters, the
// data file's rows.
velk_fitting::FitProblem ProblemOf(const FitChain& fit, const MeasuredData& data) {
  // The members come first because MembersOf throws when data and chain do not fit together,
  // before anything else is copied. The free parameters keep the order of fit.free, which NamesOf
  // follows as well, so position i means the same parameter in the problem and in the report's
  // names.
  velk_fitting::FitProblem problem;
  problem.members = MembersOf(fit.chain, data);
  problem.pathList = fit.chain.pathList;
  for (const FreeParameter& parameter : fit.free)
    problem.free.push_back({parameter.slot.element, parameter.initial, parameter.low, parameter.high,
                            parameter.log});
  problem.times = data.times;
  problem.values = data.values;
  // Without a sigma column the list stays empty rather than being filled with ones; the two cases
  // also differ in how the standard errors are scaled, as the command's footer explains.
  if (data.hasSigma) problem.sigmas = data.sigmas;
  return problem;
}

// The words the report needs beside the numbers of the problem: where the chain and data came
// from, and how each free parameter is called. The problem itself carries only path list positions
// and values.
velk_fitting::FitNames NamesOf(const FitChain& fit, const MeasuredData& data) {
  // The values are matched to the fields by position, and the first three are all text, so a
  // change in the field order of FitNames would swap them without a compile error. The four lists
  // start empty and are filled below.
  velk_fitting::FitNames names{fit.chain.name, fit.chain.origin, data.path, {}, {}, {}, {}};
  if (fit.chain.IsDecayChain()) names.members = fit.chain.memberNames;
  // The three lists grow together, one entry per free parameter, so that one index serves them
  // all.
  for (const FreeParameter& parameter : fit.free) {
    names.labels.push_back(parameter.slot.label);
    names.records.push_back(parameter.slot.record);
    names.names.push_back(parameter.slot.name);
  }
  return names;
}

// The fit, with a refusal said as the tool says bad input: the file it is about first.
velk_fitting::FitOutcome FitOrRefuse(const velk_fitting::FitProblem& problem, const FitChain& fit,
                                     const MeasuredData& data, const velk_fitting::FitSettings& settings) {
  // The callback stays empty for small data: 9999 points run silently, 10000 print the opening
  // line and then one line per iteration.
  velk_fitting::FitProgress progress;
  if (problem.times.size() >= ProgressPoints) {
    std::cerr << "velk fit: " << problem.times.size() << " points, " << problem.free.size()
              << " free parameters; each iteration evaluates the chain and its derivatives at "
                 "every point"
              << std::endl;
    // Progress goes to standard error, so a report written to standard output can still be piped
    // or parsed.
    progress = [](int iteration, double chiSquare) {
      std::cerr << "velk fit: iteration " << iteration << ", chi-square " << Significant(chiSquare, 6)
                << std::endl;
      return true;
    };
  }
  // Only refusals of the input are translated here; any other exception passes through unchanged.
  try {
    return velk_fitting::Fit(problem, settings, progress);
  } catch (const FitInputError& refusal) {
    using Part = FitInputError::Part;
    // A refusal about the data is prefixed with the data file's path, one about the chain with the
    // chain's origin. One that concerns neither gets no prefix, since naming a file would mislead.
    const std::string file = refusal.part() == Part::Data    ? data.path + ": "
                             : refusal.part() == Part::Chain ? fit.chain.origin + ": "
                                                             : "";
    throw InputError(file + refusal.what());
  }
}

// The constructor binds the options to the fields below, and parsing the command line fills them
// in; Chosen and Run make sense only after that. The options hold references to the fields, so the
// object must not be moved or copied between construction and parsing.
class FitCommand : public Command {
 public:
  explicit FitCommand(CLI::App& app) {
    command_ = app.add_subcommand("fit", "Estimate a chain's free parameters from measured data");
    command_->add_option("data", dataFile_,
                         "Measured data: CSV with time,value[,sigma]; for a decay chain with a member "
                         "column too (member,time,value[,sigma])")
        ->required()
        ->type_name("DATA");
    command_->add_option("chain", chainFile_,
                         "Chain file whose free parameters are written {\"fit\": initial, "
                         "\"low\": a, \"high\": b} (optionally \"log\": true)")
        ->required()
        ->type_name("CHAIN");
    AddChoiceOption<FitFormat>(*command_, "-f,--format", format_,
                               {{"table", FitFormat::Table}, {"json", FitFormat::Json}},
                               "Report format: table (text) or json");
    command_->add_option("-o,--output", output_, "Write the report to this file instead of standard output")
        ->type_name("FILE");
    command_->add_option("-p,--plot", plot_.file, "Draw data, fit and residuals into FILE.svg or FILE.png")
        ->type_name("FILE");
    command_->add_flag("--log-x", plot_.logTime, "Logarithmic time axis in the plot");
    command_->add_option("--title", plot_.title, "Title of the plot (default: the chain's name)");
    AddUnitOptions(*command_, plot_);
    // The default shown in the help is read from settings_ at this moment, so it follows the
    // field's initial value. The range is checked during parsing, and Run uses the value without
    // checking it again.
    command_->add_option("--tolerance", settings_.tolerance,
                         "Relative accuracy asked of the accurate engine for every value")
        ->check(NumberWithin(MinTolerance, MaxTolerance))
        ->capture_default_str();
    command_->add_option("--max-iterations", settings_.maxIterations,
                         "Iterations of the solver at most; a fit that needs more is reported as "
                         "not converged, with its last iterate")
        ->check(WholeNumberWithin(1, MaxIterationsBound))
        ->capture_default_str();
    command_->add_option("--confidence", settings_.confidence,
                         "Level of the reported intervals, between 0 and 1")
        ->check(NumberWithin(MinConfidence, MaxConfidence))
        ->capture_default_str();
    command_->footer(
        "\nWeighted least squares (GSL's trust-region Levenberg-Marquardt solver) with the "
        "accurate engine's derivatives as the Jacobian; bounds are kept by a smooth change of "
        "variable. The solver and the report are those of the Python package's velk.fit: "
        "--format json writes the document its to_dict() returns. With a sigma column the "
        "residuals are weighted by 1/sigma and the standard errors take sigma as the values' "
        "standard deviations; without it they are scaled by the reduced chi-square. A log "
        "parameter's interval is taken in its logarithm (it stays positive). Parameters that the "
        "data cannot tell apart (for instance a leg's velocity and retardation, on whose ratio "
        "alone its output depends) are reported as not identifiable, without standard errors. "
        "A decay chain is fitted to observations of its members, every member's points together: "
        "the data's member column names each row's member, by its name or as velk eval's "
        "CHAIN:MEMBER column; member parameters are free in the chain file as elsewhere "
        "(\"members\": [{\"name\": \"U-234\", \"decay\": {\"fit\": 3e-6}, ...}], reported as "
        "0.members.0.decay; a leg's \"retardation\": [2, {\"fit\": 50}, 5] as 1.retardation.1). "
        "From 10000 points on, each iteration is reported on standard error. Exit status 3: "
        "the fit did not converge (the report gives the reason and the last iterate, without "
        "standard errors).\n\n"
        "Examples:\n  velk fit examples/measured_breakthrough.csv examples/fit-leg.json --plot fit.svg\n"
        "  velk fit examples/measured_decay_chain.csv examples/fit-decay-chain.json --plot fit.svg --log-x\n");
  }

  bool Chosen() const override { return command_->parsed(); }

  int Run() override {
    // Both inputs are read before any output is set up, so a file that cannot be read or parsed
    // ends the run with no output touched.
    const MeasuredData data = ReadMeasuredData(dataFile_);
    const FitChain fit = ReadFitChain(chainFile_);
    // A null pointer stands for "no plot" through the rest of Run. The plot's name is checked and
    // its file set up ahead of the fit, so that a problem found there does not cost a long
    // computation first.
    std::unique_ptr<OutputFile> plotFile;
    if (!plot_.file.empty()) {
      CheckPlotFile(plot_.file);
      plotFile = std::make_unique<OutputFile>(plot_.file);
    }
    OutputStream output(output_);
    const velk_fitting::FitProblem problem = ProblemOf(fit, data);
    const velk_fitting::FitOutcome outcome = FitOrRefuse(problem, fit, data, settings_);
    // The report is written whether or not the fit converged; only the exit status at the end
    // tells the two apart for a calling script.
    WriteFitReport(NamesOf(fit, data), problem, outcome, format_, output.stream());
    output.Close();
    if (plotFile) {
      // The defaults go into a copy, and only where the user left an option empty: a title or unit
      // given on the command line wins over the chain file's.
      PlotOptions plot = plot_;
      if (plot.title.empty()) plot.title = fit.chain.name;
      if (plot.timeUnit.empty()) plot.timeUnit = fit.chain.timeUnit;
      if (plot.outputUnit.empty()) plot.outputUnit = fit.chain.outputUnit;
      // The row members worked out for the fit are reused, so the plot assigns points to members
      // just as the solver did. Drawing goes to the write path, and the result is verified there
      // before it is committed.
      WriteFitPlot(fit, data, problem.members, outcome, settings_.tolerance, plot, plotFile->WritePath());
      VerifyPlotFile(plotFile->WritePath(), plot_.file);
    }
    // Both commits wait until the report is closed and the plot drawn and verified. An exception
    // in any of those steps skips them both, so a report is not committed without the plot that
    // was asked for.
    output.Commit();
    if (plotFile) plotFile->Commit();
    return outcome.converged ? 0 : NotConvergedStatus;
  }

 private:
  // Not owned: the CLI11 application keeps its subcommands and must outlive this object.
  CLI::App* command_;
  std::string dataFile_;
  std::string chainFile_;
  FitFormat format_ = FitFormat::Table;
  std::string output_;
  PlotOptions plot_;
  velk_fitting::FitSettings settings_;
};

}  // namespace

// The heap gives the command a fixed address, which the option bindings made in its constructor
// need.
std::unique_ptr<Command> MakeFitCommand(CLI::App& app) { return std::make_unique<FitCommand>(app); }

}  // namespace velk_tool
