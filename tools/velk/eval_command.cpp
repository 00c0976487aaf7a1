// velk eval: one or more chains at the given times, as a table, CSV or JSON,
// and optionally a plot of the curves.
#include <algorithm>
#include <cstdio>
#include <ostream>

#include <nlohmann/json.hpp>

#include "chain.h"
#include "command_options.h"
#include "commands.h"
#include "evaluation.h"
#include "plot.h"
#include "table_output.h"
#include "time_grid.h"

namespace velk_tool {
namespace {

enum class Format { Table, Csv, Json };

// Run fills this once and the three writers only read it. The lists run in parallel: values[c][i]
// belongs to chains[c] and times[i]. The writers index without checking, so each chain needs a
// full row of values, one per time.
struct EvalResults {
  std::vector<Chain> chains;
  std::vector<double> times;
  std::vector<std::vector<double>> values;  // [chain][time]
  ContourSettings settings;
};

// Settings and chains are described in lines that begin with "#", which sets them apart from the
// columns. Below them comes one row per time and one column per chain.
void WriteTable(const EvalResults& results, std::ostream& out) {
  out << "# " << DescribeSettings(results.settings) << "\n";
  for (const Chain& chain : results.chains)
    out << "# " << chain.name << " (" << chain.origin << "): " << DescribeRecords(chain) << "\n";
  TextTable table;
  std::vector<std::string> header = {"time"};
  for (const Chain& chain : results.chains) header.push_back(chain.name);
  table.AddRow(header);
  for (std::size_t i = 0; i < results.times.size(); ++i) {
    std::vector<std::string> row = {TimeText(results.times[i])};
    // ResultText is given the time and the chain besides the value, because the table puts special
    // results into words where the other formats keep the number.
    for (std::size_t c = 0; c < results.chains.size(); ++c)
      row.push_back(ResultText(results.values[c][i], results.times[i], results.chains[c]));
    table.AddRow(row);
  }
  table.Write(out);
}

// The numbers are written in full precision, so they can be read back without loss, and no "#"
// lines precede the header: the first row names the columns.
void WriteCsv(const EvalResults& results, std::ostream& out) {
  std::vector<std::string> header = {"time"};
  for (const Chain& chain : results.chains) header.push_back(chain.name);
  out << CsvRow(header);
  for (std::size_t i = 0; i < results.times.size(); ++i) {
    std::vector<std::string> row = {ExactNumber(results.times[i])};
    for (std::size_t c = 0; c < results.chains.size(); ++c)
      row.push_back(ExactNumber(results.values[c][i]));
    out << CsvRow(row);
  }
}

// The library keeps object keys sorted, so the output lists chains, settings and times in that
// order, whatever the order of the assignments here.
void WriteJson(const EvalResults& results, std::ostream& out) {
  nlohmann::json document;
  document["settings"] = SettingsJson(results.settings);
  document["times"] = results.times;
  document["chains"] = nlohmann::json::array();
  for (std::size_t c = 0; c < results.chains.size(); ++c) {
    const Chain& chain = results.chains[c];
    // A braced list whose items are all pairs starting with a string becomes a JSON object. An
    // item of another shape would silently turn the whole entry into an array.
    document["chains"].push_back({{"name", chain.name},
                                  {"file", chain.origin},
                                  {"records", DescribeRecords(chain)},
                                  {"pathList", chain.pathList},
                                  {"values", results.values[c]}});
  }
  // A value that is infinite or not a number has no JSON form, and the library writes it as null.
  out << document.dump(2) << "\n";
}

// The options are bound to the fields by reference and filled during parsing, so the object has to
// stay in place from construction until Run.
class EvalCommand : public Command {
 public:
  explicit EvalCommand(CLI::App& app) {
    command_ = app.add_subcommand("eval", "Evaluate chains at the given times");
    command_->add_option("chains", files_, "Chain files (JSON)")->required()
        ->type_name("CHAIN...");
    AddCommonOptions(*command_, options_, true);
    AddChoiceOption<Format>(*command_, "-f,--format", format_,
                            {{"table", Format::Table}, {"csv", Format::Csv}, {"json", Format::Json}},
                            "Output format: table (aligned, special results in words), csv or json (full precision, special results as numbers)");
    command_->add_option("-o,--output", output_, "Write the output to this file instead of standard output")
        ->type_name("FILE");
    command_->add_option("-p,--plot", plot_.file, "Draw the curves into FILE.svg or FILE.png")
        ->type_name("FILE");
    command_->add_flag("--log-x", plot_.logTime, "Logarithmic time axis in the plot");
    command_->add_flag("--log-y", plot_.logValue, "Logarithmic output axis in the plot");
    command_->add_option("--title", plot_.title, "Title of the plot (default: the chain names)");
    command_->footer(std::string("\n") + TimesHelp + "\n\n" + ChainFormatHelp + "\n" +
                     SpecialResultsHelp +
                     "\nExample:\n  velk eval examples/source-leg-divisor.json --times log:0.5:200:40 "
                     "--plot breakthrough.svg --log-x\n");
  }

  bool Chosen() const override { return command_->parsed(); }

  int Run() override {
    EvalResults results;
    results.settings = options_.Resolved();
    // The times are parsed before any chain file is opened, so a mistake in them is reported
    // first. The chains keep the order of the command line, which sets the order of columns and
    // curves.
    results.times = ParseTimes(options_.times);
    for (const std::string& file : files_) results.chains.push_back(ReadChainFile(file));
    // Done before the evaluation, so that an unusable plot name ends the run before any chain is
    // computed.
    if (!plot_.file.empty()) CheckPlotFile(plot_.file);
    OutputStream output(output_);

    // One row is appended per chain in the same order, which keeps values[c] matched to chains[c].
    for (const Chain& chain : results.chains)
      results.values.push_back(EvaluateChain(chain, results.times, results.settings));

    switch (format_) {
      case Format::Table: WriteTable(results, output.stream()); break;
      case Format::Csv: WriteCsv(results, output.stream()); break;
      case Format::Json: WriteJson(results, output.stream()); break;
    }
    // The text output is finished before plotting starts, so a failure while drawing comes after
    // the numbers have been written.
    output.Close();

    if (!plot_.file.empty()) {
      std::vector<Curve> curves;
      std::string names;
      for (std::size_t c = 0; c < results.chains.size(); ++c) {
        curves.push_back({results.chains[c].name, results.times, results.values[c]});
        // The separator goes before every name but the first: chains A and B give the default
        // title "A, B".
        names += (c == 0 ? "" : ", ") + results.chains[c].name;
      }
      // Only the copy receives the default title; one given with --title is kept.
      PlotOptions plot = plot_;
      if (plot.title.empty()) plot.title = names;
      WritePlot(curves, plot);
    }
    return 0;
  }

 private:
  CLI::App* command_;
  std::vector<std::string> files_;
  CommonOptions options_;
  Format format_ = Format::Table;
  std::string output_;
  PlotOptions plot_;
};

}  // namespace

// Created on the heap so that the addresses bound to the options stay valid while the pointer is
// handed on.
std::unique_ptr<Command> MakeEvalCommand(CLI::App& app) { return std::make_unique<EvalCommand>(app); }

}  // namespace velk_tool
