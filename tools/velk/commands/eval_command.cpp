// velk eval: one or more chains at the given times, as a table, CSV or JSON,
// and optionally a plot of the curves.  The accurate engine by default;
// with --faithful the drop-in library, compared with the accurate engine.
#include <nlohmann/json.hpp>

#include "evaluation/accurate_evaluation.h"
#include "input/chain.h"
#include "commands/command_options.h"
#include "commands/commands.h"
#include "evaluation/engine_warnings.h"
#include "output/eval_output.h"
#include "evaluation/evaluation.h"
#include "input/input_error.h"
#include "input/parameter_slots.h"
#include "plotting/plot.h"
#include "input/time_grid.h"

namespace velk_tool {
namespace {

// Each chain by the accurate engine, warning of the times whose estimate
// falls short of the tolerance.
// A decay chain's members, one curve each, come from one call.
void EvaluateWithAccurateEngine(EvalResults& results) {
  // Lives outside the loop because one evaluation at member 0 serves the chains that follow it.
  // This relies on ChainsByMember listing a decay chain's members one after another from 0: for
  // three members, the call is made at 0 and its result is used again at 1 and 2. A negative
  // member marks an ordinary chain.
  std::vector<AccurateCurve> members;
  for (const Chain& chain : results.chains) {
    if (chain.member == 0) members = EvaluateMembersAccurately(chain, results.times, results.tolerance);
    AccurateCurve curve = chain.member >= 0 ? members[static_cast<std::size_t>(chain.member)]
                                            : EvaluateAccurately(chain, results.times, results.tolerance);
    // Must come before the moves below, which leave the curve's vectors without their contents.
    WarnToleranceShortfall(chain.name, results.times,
                           TimesMissingTolerance(curve.values, curve.errors, results.tolerance),
                           results.tolerance);
    // Each list grows by one entry per chain, so index c means the same chain in chains, values,
    // errors and statuses. Skipping an entry would shift the columns of all later chains.
    results.values.push_back(std::move(curve.values));
    results.errors.push_back(std::move(curve.errors));
    results.statuses.push_back(curve.status);
  }
}

// Each chain by the accurate engine with its derivatives: one column per
// parameter of the chain and one for time.
void EvaluateWithGradient(EvalResults& results) {
  // Holds the members of the current decay chain, on the same terms as in
  // EvaluateWithAccurateEngine: filled at member 0 and used for the members that follow.
  std::vector<AccurateGradient> members;
  for (const Chain& chain : results.chains) {
    if (chain.member == 0)
      members = EvaluateMemberGradientsAccurately(chain, results.times, results.tolerance);
    AccurateGradient gradient =
        chain.member >= 0 ? members[static_cast<std::size_t>(chain.member)]
                          : EvaluateGradientAccurately(chain, results.times, results.tolerance);
    // A reference into `gradient`, so moving the curve's vectors out at the end leaves the
    // derivative arrays, which are separate fields, untouched.
    AccurateCurve& curve = gradient.curve;
    WarnToleranceShortfall(chain.name, results.times,
                           TimesMissingTolerance(curve.values, curve.errors, results.tolerance),
                           results.tolerance);
    // The derivatives lie in one flat array, one row per time and one entry per element of the
    // path list. With 7 elements, element 3 at the third time (i = 2) is at 2 * 7 + 3 = 17.
    const std::size_t length = chain.pathList.size();
    std::vector<DerivativeColumn> columns;
    // Only elements that have a slot get a column. The slot supplies the label, the record and the
    // position in the row, so columns follow the order of the slots.
    for (const ParameterSlot& slot : ParameterSlots(chain)) {
      DerivativeColumn column{"d " + slot.label, slot.record, slot.name, {}, {}};
      for (std::size_t i = 0; i < results.times.size(); ++i) {
        column.values.push_back(gradient.gradients[i * length + slot.element]);
        column.errors.push_back(gradient.gradientErrors[i * length + slot.element]);
      }
      columns.push_back(std::move(column));
    }
    // Time belongs to no record, hence -1 in place of a record number. It comes last, after the
    // parameters.
    columns.push_back({"d time", -1, "time", gradient.timeDerivatives, gradient.timeDerivativeErrors});
    results.derivatives.push_back(std::move(columns));
    results.values.push_back(std::move(curve.values));
    results.errors.push_back(std::move(curve.errors));
    results.statuses.push_back(curve.status);
  }
}

// The unit that every chain file gives, or "" when they differ or give none.
std::string CommonUnit(const std::vector<Chain>& chains, std::string Chain::*unit) {
  // Needs at least one chain because of front(); Run has one, as the chain files are a required
  // argument. Units are compared as text: "h" and "h" give "h", but "h" and "hours" give an empty
  // string.
  for (const Chain& chain : chains)
    if (chain.*unit != chains.front().*unit) return "";
  return chains.front().*unit;
}

// Each chain by Manypath, warning of the times where it differs from the
// accurate engine.
void EvaluateWithDropIn(EvalResults& results) {
  // Fills only the values: errors and statuses stay empty, as the drop-in library gives no
  // estimates. Code that reads the results must look at `faithful` before it indexes those lists.
  for (const Chain& chain : results.chains) {
    results.values.push_back(EvaluateChain(chain, results.times, results.settings));
    const AccurateCurve reference = TryEvaluateAccurately(chain, results.times, results.tolerance);
    // A negative status means there is no accurate curve to compare with. That costs only the
    // comparison: the drop-in values are already stored and are still written.
    if (reference.status < 0)
      WarnNoComparison(chain.name, reference.status);
    else
      WarnDropInDifferences(chain.name, results.times,
                            DropInDifferences(results.values.back(), reference.values));
  }
}

// The options are bound to the members during construction and read in Run after parsing, so the
// object has to stay in place in between.
class EvalCommand : public Command {
 public:
  explicit EvalCommand(CLI::App& app) {
    command_ = app.add_subcommand("eval", "Evaluate chains at the given times");
    command_->add_option("chains", files_, "Chain files (JSON)")->required()
        ->type_name("CHAIN...");
    AddCommonOptions(*command_, options_, true);
    // Has to follow AddCommonOptions, whose contour options it marks in the help as needing
    // --faithful.
    AddEngineOptions(*command_, engine_, options_);
    AddChoiceOption<EvalFormat>(*command_, "-f,--format", format_,
                                {{"table", EvalFormat::Table}, {"csv", EvalFormat::Csv}, {"json", EvalFormat::Json}},
                                "Output format: table (aligned, special results in words), csv or json (full precision, special results as numbers); each value with its error estimate, except with --faithful");
    command_->add_option("-o,--output", output_, "Write the output to this file instead of standard output")
        ->type_name("FILE");
    command_->add_option("-p,--plot", plot_.file, "Draw the curves into FILE.svg or FILE.png")
        ->type_name("FILE");
    command_->add_flag("--log-x", plot_.logTime, "Logarithmic time axis in the plot");
    command_->add_flag("--log-y", plot_.logValue, "Logarithmic output axis in the plot");
    command_->add_flag("--gradient", gradient_,
                       "Add the derivatives of each value with respect to every parameter "
                       "(columns \"d RECORD.parameter\", records counted from 0, e.g. "
                       "\"d 1.dispersivity\") and to time (\"d time\"), each followed by its "
                       "error estimate (accurate engine only)");
    command_->add_option("--title", plot_.title, "Title of the plot (default: the chain names)");
    AddUnitOptions(*command_, plot_);
    command_->footer(std::string("\n") + EngineHelp + "\n\n" + TimesHelp + "\n\n" + ChainFormatHelp() +
                     "\n" + SpecialResultsHelp() +
                     "\nExample:\n  velk eval examples/source-leg-divisor.json --times log:0.5:200:40 "
                     "--plot breakthrough.svg --log-x\n");
  }

  bool Chosen() const override { return command_->parsed(); }

  int Run() override {
    // Contradictory options are refused first, before any file is read or created.
    RequireFaithfulForContourOptions(options_, engine_);
    if (gradient_ && engine_.faithful)
      throw InputError("--gradient needs the accurate engine: leave out --faithful");
    EvalResults results;
    results.faithful = engine_.faithful;
    results.settings = options_.Resolved();
    // Also used with --faithful: it is then the tolerance of the accurate curve that the drop-in
    // values are compared with.
    results.tolerance = engine_.tolerance;
    results.gradient = gradient_;
    results.times = ParseTimes(options_.times);
    for (const std::string& file : files_) results.chains.push_back(ReadChainFile(file));
    // Tested on the chains as read from their files, before they are split by member, so that a
    // refusal concerns the whole chain and not one of its members.
    if (results.faithful)
      for (const Chain& chain : results.chains) RequireDropInReadable(chain, FaithfulRefusal);
    // A decay chain gives one column (and one plot curve) per member.
    results.chains = ChainsByMember(results.chains);
    // Stays null without --plot, and the later steps test for that. The name is checked and the
    // file prepared before the evaluation, so an unusable one is reported before the long work.
    std::unique_ptr<OutputFile> plotFile;
    if (!plot_.file.empty()) {
      CheckPlotFile(plot_.file);
      plotFile = std::make_unique<OutputFile>(plot_.file);
    }
    OutputStream output(output_);

    if (results.faithful)
      EvaluateWithDropIn(results);
    else if (results.gradient)
      EvaluateWithGradient(results);
    else
      EvaluateWithAccurateEngine(results);

    WriteEvalResults(results, format_, output.stream());
    // A failed write throws here, before time is spent on the plot. The file is not in place yet;
    // that waits for Commit.
    output.Close();

    if (plotFile) {
      std::vector<Curve> curves;
      std::string names;
      for (std::size_t c = 0; c < results.chains.size(); ++c) {
        curves.push_back({results.chains[c].name, results.times, results.values[c]});
        names += (c == 0 ? "" : ", ") + results.chains[c].name;
      }
      // A copy takes the defaults, so plot_ keeps what the user gave. An option left empty falls
      // back to the chain names for the title, and to a unit only where the chains agree on it.
      PlotOptions plot = plot_;
      if (plot.title.empty()) plot.title = names;
      if (plot.timeUnit.empty()) plot.timeUnit = CommonUnit(results.chains, &Chain::timeUnit);
      if (plot.outputUnit.empty()) plot.outputUnit = CommonUnit(results.chains, &Chain::outputUnit);
      plot.dropInValues = results.faithful;
      // The plot is drawn at the path that OutputFile supplies and verified there, before it gets
      // its final name.
      WritePlot(curves, plot, plotFile->WritePath());
      VerifyPlotFile(plotFile->WritePath(), plot_.file);
    }
    // Both outputs are complete by now. If the plot had failed above, neither file would have been
    // put in place, so a failed plot leaves no new table without its picture.
    output.Commit();
    if (plotFile) plotFile->Commit();
    return 0;
  }

 private:
  CLI::App* command_;
  // One file can yield several curves, so indexes into this list do not match those into the
  // results' chains.
  std::vector<std::string> files_;
  CommonOptions options_;
  EngineOptions engine_;
  EvalFormat format_ = EvalFormat::Table;
  std::string output_;
  PlotOptions plot_;
  bool gradient_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeEvalCommand(CLI::App& app) { return std::make_unique<EvalCommand>(app); }

}  // namespace velk_tool
