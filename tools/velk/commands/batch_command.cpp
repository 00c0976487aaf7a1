// velk batch: many chains at many times on all cores, streamed in blocks
// into CSV or NetCDF-4: the accurate engine by default, the drop-in library
// with --faithful.
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "commands/batch_stream.h"
#include "evaluation/accurate_batch.h"
#include "evaluation/accurate_evaluation.h"
#include "input/batch_input.h"
#include "commands/command_options.h"
#include "commands/commands.h"
#include "evaluation/engine_warnings.h"
#include "evaluation/evaluation.h"
#include "input/input_error.h"
#include "input/option_ranges.h"
#include "evaluation/parallel_batch.h"
#include "output/batch_csv.h"
#include "output/batch_netcdf.h"
#include "output/output_file.h"
#include "input/time_grid.h"

namespace velk_tool {
namespace {

// Rows per block of the stream: enough for every engine thread to have
// work, few enough that a block's text (about 50 bytes a cell) stays small.
constexpr std::size_t DefaultBlockRows = 4096;

// Chain r of a batch in messages: "chain 3 (draw 3)".
std::string RowLabel(const Chain& chain, std::size_t r) {
  // r counts from 0 over the whole batch and is shown from 1, so r = 2 gives "chain 3". Callers
  // add block.first to the row's place in the block.
  return "chain " + std::to_string(r + 1) + " (" + chain.name + ")";
}

// The name needs something before the ending, so ".nc" alone does not count, and the case must
// match: "out.NC" is written as CSV.
bool IsNetcdfName(const std::string& path) {
  return path.size() > 3 && path.compare(path.size() - 3, 3, ".nc") == 0;
}

// cells holds the rows one after another, count cells each: with count = 3, row 2 is cells 6 to 8.
// The result is a copy, and cells must reach at least to the end of row r.
std::vector<double> RowOf(const std::vector<double>& cells, std::size_t r, std::size_t count) {
  const auto first = cells.begin() + static_cast<std::ptrdiff_t>(r * count);
  return std::vector<double>(first, first + static_cast<std::ptrdiff_t>(count));
}

int DefaultThreads() {
  // hardware_concurrency may return 0 when the number is not known; one thread is the least that
  // works.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

// Run opens a source and a writer and lets StreamBatch carry the blocks between them, with one of
// the two evaluation methods in the middle. The options are bound to the members by reference, so
// the object must stay in place until parsing is over.
class BatchCommand : public Command {
 public:
  explicit BatchCommand(CLI::App& app) {
    command_ = app.add_subcommand("batch", "Evaluate many chains at many times on all cores");
    command_->add_option("chains", file_,
                         "A JSON array of chains, or with --template a CSV of parameter sets")
        ->required()
        ->type_name("CHAINS");
    command_->add_option("--template", template_,
                         "Template chain (JSON, named records) whose parameters the CSV columns set")
        ->type_name("CHAIN");
    AddCommonOptions(*command_, options_, true);
    AddEngineOptions(*command_, engine_, options_);
    command_->add_option("-o,--output", output_,
                         "Write the CSV to this file instead of standard output; a name ending in "
                         ".nc gives NetCDF-4 (variables value and error, chain by time)")
        ->type_name("FILE");
    AddChoiceOption<BatchLayout>(*command_, "--layout", layout_,
                                 {{"long", BatchLayout::Long}, {"wide", BatchLayout::Wide}},
                                 "long: one line per chain and time (chain,name,time,value,error); "
                                 "wide: one line per chain, one column per time and one for its "
                                 "error (no error columns with --faithful)");
    // The help shows the core count, but threads_ itself stays 0 unless the option is given; Run
    // reads that 0 as a request for the default.
    command_->add_option("-j,--threads", threads_,
                         "Threads (default: the number of cores): the accurate engine's batch "
                         "workers, or with --faithful the tool's own")
        ->check(WholeNumberWithin(1, MaxThreads))
        ->default_str(std::to_string(DefaultThreads()));
    CLI::Option* progress =
        command_->add_flag("--progress", progress_, "Show a progress bar on standard error");
    command_->add_flag("--no-progress", noProgress_, "Never show the progress bar")->excludes(progress);
    // For measurements (bench/batch_formatting.sh): everything but the output.
    command_->add_flag("--discard", discard_, "Read and evaluate, write nothing")->group("");
    command_->footer(
        std::string("\n") + TimesHelp +
        "\n\nCHAINS as JSON: [<chain>, <chain>, ...], each in any form of a chain file (named "
        "records, a raw path list, or {\"name\": ..., \"chain\": [...]}).\n"
        "CHAINS as CSV (with --template CHAIN): a header row, then one chain per row. A column "
        "\"R.parameter\" sets that parameter of record R of the template, e.g. 1.dispersivity; "
        "\"R.capacity.K\" sets factor K of a capacity; an optional column \"name\" labels the "
        "rows. Other parameters keep the template's values. Blank lines and lines starting with "
        "# are skipped. Labels count from 0, as in gradients, fits and studies (0 = the first "
        "record); a file whose columns name no record 0 says so with the line "
        "\"# labels count from 0\" above the header, and a file written for the earlier "
        "numbering from 1 is read as such with \"# labels count from 1\".\n\n"
        "A decay chain gives one line (or in the long layout one line per time) per member, "
        "named \"<chain>:<member>\" as velk eval names its columns, under its chain's number; "
        "a template's members' parameters are set by the columns \"R.members.M.decay\" (also "
        "inventory, rate, branching) and a leg's \"R.retardation.M\", members counting from 0 as "
        "records do; NetCDF output has a row for each, as the CSV a line. --faithful does not take "
        "decay chains.\n\n"
        "With --faithful all chains of a batch share one element count (ManypathArray reads "
        "one for all rows): a shorter chain's last record is lengthened and the list padded "
        "with zeros that no record reads, so its values are those of the chain as given.\n\n"
        "The accurate engine evaluates the rows on --threads worker threads of its own; its "
        "results are bit-identical whatever the thread count. With --faithful each thread "
        "calls ManypathArray on blocks of rows: the results are bit-identical to one "
        "ManypathArray call over all rows on one thread. For a solubility-limited source "
        "ManypathArray decides the regime by its own rule, so --faithful batch values may differ "
        "from eval --faithful's (Manypath) for such chains.\n\n"
        "Warnings on standard error name, per chain, each time whose error estimate misses "
        "--tolerance, or with --faithful each time where the drop-in value differs from the "
        "accurate engine's by more than 1e-6 relative.\n\n"
        "The rows stream through in blocks: read, evaluated and written while the next are "
        "read, so memory does not grow with the batch; the output is the same, byte for byte, "
        "whatever the threads or the block size. -o FILE.nc writes NetCDF-4: value and error "
        "(chain x time), time, chain and name, with the chain files' units.\n\n"
        "The progress bar counts the rows read, evaluated and written and erases its line at "
        "the end; it is shown on a terminal for runs longer than half a second, or always "
        "with --progress.\n\n" +
        EngineHelp + "\n\n" + SpecialResultsHelp());
  }

  bool Chosen() const override { return command_->parsed(); }

  int Run() override {
    RequireFaithfulForContourOptions(options_, engine_);
    const std::vector<double> times = ParseTimes(options_.times);
    const bool csv = !template_.empty();
    // Four characters are compared, so "a.csv" gives ".csv" but "a.json" gives "json" without its
    // dot. A name of four characters or fewer is too short to test and passes.
    const std::string extension = file_.size() > 4 ? file_.substr(file_.size() - 4) : "";
    if (csv && extension == "json")
      throw InputError(file_ + ": with --template, CHAINS is a CSV of parameter sets");
    if (!csv && extension == ".csv")
      throw InputError(file_ + ": a CSV of parameter sets needs --template CHAIN, the chain whose "
                               "parameters its columns set");
    // Limits both the number of chains and the cells of the result. The division rounds down: with
    // room for 10 values and 3 times, 3 chains fit, which is 9 cells. It needs at least one time.
    const std::size_t maxChains = std::min(MaxBatchChains, MaxBatchValues / times.size());
    const std::unique_ptr<BatchSource> source =
        csv ? OpenBatchCsv(file_, template_, maxChains) : OpenBatchJson(file_, maxChains);
    BatchRun run;
    run.threads = threads_ > 0 ? threads_ : DefaultThreads();
    StreamSettings stream;
    // VELK_BATCH_BLOCK_ROWS can override the block size; when it is unset, empty, 0 or has
    // trailing text, the default stays.
    stream.blockRows = BlockRowsFromEnvironment(DefaultBlockRows);
    stream.threads = run.threads;
    stream.progressAtOnce = progress_;
    // --progress forces the bar; otherwise it needs a terminal on standard error and no
    // --no-progress, so redirected logs stay free of it.
    stream.progress = progress_ || (!noProgress_ && isatty(STDERR_FILENO));
    // StreamBatch calls this on the present thread, block after block in input order, while its
    // own threads read and write. An exception from here ends the run: StreamBatch stops both
    // threads and rethrows it.
    const auto evaluate = [&](ResultBlock& block, ProgressBar& progress) {
      if (engine_.faithful)
        EvaluateFaithfully(block, times, run, progress);
      else
        EvaluateAccurately(block, times, run, progress);
    };
    // The faithful path fills no block.errors, so the writers must not expect any.
    const bool withErrors = !engine_.faithful;
    // The blocks still pass through the whole pipeline, with a writer that does nothing, so
    // warnings appear as usual and the --output file is not opened.
    if (discard_) {
      StreamBatch(*source, stream, evaluate, [](const ResultBlock&) {});
      return 0;
    }
    if (IsNetcdfName(output_)) {
      OutputFile file(output_);
      BatchNetcdfWriter writer(file.WritePath(), output_, times, withErrors, stream.blockRows,
                               source->TimeUnit(), source->OutputUnit());
      // The lambda runs on StreamBatch's writer thread. That thread has ended when the call
      // returns, so closing the writer from here cannot collide with a write. Commit follows when
      // nothing has thrown on the way.
      StreamBatch(*source, stream, evaluate, [&](const ResultBlock& block) { writer.Write(block); });
      writer.Close();
      file.Commit();
      return 0;
    }
    OutputStream output(output_);
    BatchCsvWriter writer(output.stream(), output_.empty() || output_ == "-" ? "standard output" : output_,
                          times, layout_, withErrors, run.threads);
    StreamBatch(*source, stream, evaluate, [&](const ResultBlock& block) { writer.Write(block); });
    // The writer finishes while the stream is still open, Close comes next, and Commit is reached
    // when neither has thrown.
    writer.Finish();
    output.Close();
    output.Commit();
    return 0;
  }

 private:
  // Fills values and errors with times.size() cells per row, in the order of the chains. A
  // single-substance chain that the engine refuses ends the whole run; a row that misses the
  // tolerance is written all the same, with a warning.
  void EvaluateAccurately(ResultBlock& block, const std::vector<double>& times, const BatchRun& run,
                          ProgressBar& progress) const {
    BatchInput batch;
    // The chains are moved, not copied, so block.chains must not be read until they come back
    // below. Row r of the results belongs to chain r.
    batch.chains = std::move(block.chains);
    SetCommonLength(batch);
    AccurateBatch results = EvaluateBatchAccurately(batch, times, engine_.tolerance, run);
    block.chains = std::move(batch.chains);
    // The batch entry takes single-substance chains only: it leaves a decay
    // chain's row NaN (ExpandDecayChains evaluates it).
    for (std::size_t r = 0; r < block.chains.size(); ++r)
      if (results.rowStatus[r] < 0 && !block.chains[r].IsDecayChain())
        ThrowEngineRefusal(block.chains[r], results.rowStatus[r]);
    // A second loop, so that a refusal anywhere in the block throws before any of its tolerance
    // warnings appear.
    for (std::size_t r = 0; r < block.chains.size(); ++r) {
      // Its row holds NaN here; ExpandDecayChains checks the tolerance per member.
      if (block.chains[r].IsDecayChain()) continue;
      const std::vector<std::size_t> missing = TimesMissingTolerance(
          RowOf(results.values, r, times.size()), RowOf(results.errors, r, times.size()), engine_.tolerance);
      if (missing.empty()) continue;
      // The bar and the warnings share standard error, so the message goes through the bar's
      // Quietly.
      progress.Quietly([&] {
        WarnToleranceShortfall(RowLabel(block.chains[r], block.first + r), times, missing, engine_.tolerance);
      });
    }
    // The warnings above read the results, so they are moved out after the loops.
    // ExpandDecayChains comes last because it copies the other rows out of block.values and
    // block.errors.
    block.values = std::move(results.values);
    block.errors = std::move(results.errors);
    ExpandDecayChains(block, times, progress);
  }

  // Each decay chain of the block by the engine's decay-chain entry, its
  // rows (which the batch entry left NaN) replaced by one row per member,
  // named "<chain>:<member>" as velk eval names its columns.
  void ExpandDecayChains(ResultBlock& block, const std::vector<double>& times, ProgressBar& progress) const {
    // Without a decay chain the block stays as it is, which spares copying its rows.
    bool any = false;
    for (const Chain& chain : block.chains) any = any || chain.IsDecayChain();
    if (!any) return;
    const std::size_t count = times.size();
    ResultBlock expanded;
    expanded.first = block.first;
    // Counts chains, not rows, because StreamBatch advances the progress by it. Three chains, one
    // of them with 4 members, give 2 + 4 = 6 rows and a chainCount of 3.
    expanded.chainCount = block.chainCount;
    for (std::size_t r = 0; r < block.chains.size(); ++r) {
      const Chain& chain = block.chains[r];
      if (!chain.IsDecayChain()) {
        expanded.chains.push_back(chain);
        // Rows and chains no longer match by position after an expansion, so each row notes its
        // chain's number, counted from 0 over the whole batch. The members of one chain repeat the
        // same number.
        expanded.chainOfRow.push_back(block.first + r);
        const std::vector<double> values = RowOf(block.values, r, count), errors = RowOf(block.errors, r, count);
        expanded.values.insert(expanded.values.end(), values.begin(), values.end());
        expanded.errors.insert(expanded.errors.end(), errors.begin(), errors.end());
        continue;
      }
      // The two lists are read with one index: members[m] must be the curve of rows[m].
      const std::vector<AccurateCurve> members = EvaluateMembersAccurately(chain, times, engine_.tolerance);
      const std::vector<Chain> rows = ChainsByMember({chain});
      for (std::size_t m = 0; m < rows.size(); ++m) {
        const std::vector<std::size_t> missing =
            TimesMissingTolerance(members[m].values, members[m].errors, engine_.tolerance);
        if (!missing.empty())
          progress.Quietly([&] {
            WarnToleranceShortfall(RowLabel(rows[m], block.first + r), times, missing, engine_.tolerance);
          });
        expanded.chains.push_back(rows[m]);
        expanded.chainOfRow.push_back(block.first + r);
        expanded.values.insert(expanded.values.end(), members[m].values.begin(), members[m].values.end());
        expanded.errors.insert(expanded.errors.end(), members[m].errors.begin(), members[m].errors.end());
      }
    }
    // chain above refers into block.chains, so the block is replaced once the loop is over.
    block = std::move(expanded);
  }

  // --faithful: the drop-in's values, then the same block by the accurate
  // engine and a warning for each chain where they differ.
  void EvaluateFaithfully(ResultBlock& block, const std::vector<double>& times, const BatchRun& run,
                          ProgressBar& progress) const {
    // The whole block is tested before any of it is evaluated, so a chain the drop-in cannot read
    // costs no computation here.
    for (const Chain& chain : block.chains) RequireDropInReadable(chain, FaithfulRefusal);
    BatchInput batch;
    batch.chains = std::move(block.chains);
    SetCommonLength(batch);
    block.values = EvaluateBatch(batch, times, options_.Resolved(), run);
    // Serves the warnings alone: the block keeps the drop-in's values, and neither the reference
    // values nor their errors are written. It costs a second evaluation of each block.
    const AccurateBatch reference = EvaluateBatchAccurately(batch, times, engine_.tolerance, run);
    block.chains = std::move(batch.chains);
    for (std::size_t r = 0; r < block.chains.size(); ++r) {
      const std::string label = RowLabel(block.chains[r], block.first + r);
      // A refusal by the accurate engine costs just the comparison here, while in
      // EvaluateAccurately it ends the run; the drop-in's row is still written.
      if (reference.rowStatus[r] < 0) {
        progress.Quietly([&] { WarnNoComparison(label, reference.rowStatus[r]); });
        continue;
      }
      const auto differences =
          DropInDifferences(RowOf(block.values, r, times.size()), RowOf(reference.values, r, times.size()));
      if (!differences.empty())
        progress.Quietly([&] { WarnDropInDifferences(label, times, differences); });
    }
  }

  CLI::App* command_;
  std::string file_;
  std::string template_;
  CommonOptions options_;
  EngineOptions engine_;
  std::string output_;
  BatchLayout layout_ = BatchLayout::Long;
  int threads_ = 0;
  bool progress_ = false;
  bool noProgress_ = false;
  // Its option sits in an empty group, which keeps it out of the help.
  bool discard_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeBatchCommand(CLI::App& app) { return std::make_unique<BatchCommand>(app); }

}  // namespace velk_tool
