/*
 * Turns finished evaluation results into text in one of three formats, chosen by WriteEvalResults.
 * One index c runs through chains, values, errors, statuses and derivatives alike, and i through
 * the times. The table and the CSV take their header from ChainHeadings, and their row loops must
 * push cells in that same order: value, error, then each derivative with its error. The table
 * rounds its numbers for reading, while the CSV writes them exactly. The JSON instead nests the
 * results by chain and gathers the members of a decay chain into one entry.
 */
#include "output/eval_output.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "evaluation/accurate_evaluation.h"
#include "input/number_text.h"
#include "output/table_output.h"

namespace velk_tool {
namespace {

// Column heading of a chain's error estimates.
std::string ErrorHeading(const Chain& chain) { return chain.name + " error"; }

// Two significant digits, for the table only; the CSV writes errors with ExactNumber.
std::string ErrorText(double error) { return Significant(error, 2); }

std::string EngineLine(const EvalResults& results) {
  if (results.faithful) return DescribeSettings(results.settings);
  // The fixed words take about 75 characters and %g at most 13, so the line fits.
  char text[160];
  std::snprintf(text, sizeof text,
                "accurate engine, tolerance %g (relative); error: the estimated absolute error",
                results.tolerance);
  return text;
}

// The headings of one chain's columns after "time": its value, its error
// and, with --gradient, each derivative followed by its error.
std::vector<std::string> ChainHeadings(const EvalResults& results, std::size_t c) {
  const Chain& chain = results.chains[c];
  std::vector<std::string> headings = {chain.name};
  // Returns before gradient is looked at, whereas the row writers add derivative cells on gradient
  // alone: header and rows agree only if faithful and gradient are not both set.
  if (results.faithful) return headings;
  headings.push_back(ErrorHeading(chain));
  if (results.gradient)
    for (const DerivativeColumn& column : results.derivatives[c]) {
      headings.push_back(column.heading);
      headings.push_back(column.heading + " error");
    }
  return headings;
}

// Adds two cells per derivative column, matching the pairs in ChainHeadings. `text` formats the
// derivative only; its error goes through ErrorText. Each column needs an entry for every time.
void AppendDerivativeCells(const EvalResults& results, std::size_t c, std::size_t i,
                           std::string (*text)(double), std::vector<std::string>& row) {
  if (!results.gradient) return;
  for (const DerivativeColumn& column : results.derivatives[c]) {
    row.push_back(text(column.values[i]));
    row.push_back(ErrorText(column.errors[i]));
  }
}

std::string DerivativeText(double value) { return Significant(value, 10); }

// Lines starting with "#" come first, one for the engine and one per chain, then the aligned table
// with one row per time.
void WriteTable(const EvalResults& results, std::ostream& out) {
  out << "# " << EngineLine(results) << "\n";
  for (const Chain& chain : results.chains)
    out << "# " << chain.name << " (" << chain.origin << "): " << DescribeRecords(chain) << "\n";
  TextTable table;
  std::vector<std::string> header = {"time"};
  for (std::size_t c = 0; c < results.chains.size(); ++c)
    for (const std::string& heading : ChainHeadings(results, c)) header.push_back(heading);
  table.AddRow(header);
  for (std::size_t i = 0; i < results.times.size(); ++i) {
    std::vector<std::string> row = {TimeText(results.times[i])};
    for (std::size_t c = 0; c < results.chains.size(); ++c) {
      row.push_back(ResultText(results.values[c][i], results.times[i], results.chains[c]));
      if (!results.faithful) row.push_back(ErrorText(results.errors[c][i]));
      AppendDerivativeCells(results, c, i, DerivativeText, row);
    }
    table.AddRow(row);
  }
  table.Write(out);
}

// No "#" lines here: the header is the first line, so the engine and its tolerance are not
// recorded in the CSV.
void WriteCsv(const EvalResults& results, std::ostream& out) {
  std::vector<std::string> header = {"time"};
  for (std::size_t c = 0; c < results.chains.size(); ++c)
    for (const std::string& heading : ChainHeadings(results, c)) header.push_back(heading);
  out << CsvRow(header);
  for (std::size_t i = 0; i < results.times.size(); ++i) {
    std::vector<std::string> row = {ExactNumber(results.times[i])};
    for (std::size_t c = 0; c < results.chains.size(); ++c) {
      row.push_back(ExactNumber(results.values[c][i]));
      if (!results.faithful) row.push_back(ExactNumber(results.errors[c][i]));
      if (results.gradient)
        for (const DerivativeColumn& column : results.derivatives[c]) {
          row.push_back(ExactNumber(column.values[i]));
          row.push_back(ExactNumber(column.errors[i]));
        }
    }
    out << CsvRow(row);
  }
}

// With --gradient: one chain's (or member's) derivative columns.
nlohmann::json GradientJson(const EvalResults& results, std::size_t c) {
  nlohmann::json gradient = nlohmann::json::array();
  for (const DerivativeColumn& column : results.derivatives[c]) {
    nlohmann::json item = {{"column", column.heading}, {"name", column.name},
                           {"values", column.values}, {"errors", column.errors}};
    // The time derivative has record -1 and gets no "record" key. Other records are written
    // counting from 0.
    if (column.record >= 0) item["record"] = column.record;
    gradient.push_back(item);
  }
  return gradient;
}

void WriteJson(const EvalResults& results, std::ostream& out) {
  nlohmann::json document;
  document["settings"] = results.faithful
                             ? SettingsJson(results.settings)
                             : nlohmann::json{{"engine", "accurate"}, {"tolerance", results.tolerance}};
  document["times"] = results.times;
  document["chains"] = nlohmann::json::array();
  for (std::size_t c = 0; c < results.chains.size(); ++c) {
    const Chain& chain = results.chains[c];
    // A member of 0 or more marks one member of a decay chain; an ordinary chain has a negative
    // one.
    if (chain.member >= 0) {
      // A decay chain: one entry with every member's values and errors.
      nlohmann::json entry = {{"name", chain.chainName},
                              {"file", chain.origin},
                              {"records", DescribeRecords(chain)},
                              {"pathList", chain.pathList},
                              {"members", nlohmann::json::array()}};
      // Members of one decay chain must stand together, starting with member 0, because the group
      // runs on while member is above 0. For members 0, 1, 2, 0, 1, -1 the first group ends at
      // index 3 and the second at 5, where the ordinary chain begins.
      std::size_t end = c + 1;
      while (end < results.chains.size() && results.chains[end].member > 0) ++end;
      for (std::size_t m = c; m < end; ++m) {
        const Chain& member = results.chains[m];
        // The member's own name within the chain; the entry's name, file, records and path list
        // come from the group's first element.
        nlohmann::json item = {{"name", member.memberNames[static_cast<std::size_t>(member.member)]},
                               {"values", results.values[m]},
                               {"errors", results.errors[m]},
                               {"status", results.statuses[m]}};
        // TimesMissingTolerance gives indexes, turned into times here. Going through a vector
        // makes the key an empty array, not null, when no time is missing.
        std::vector<double> missing;
        for (std::size_t i : TimesMissingTolerance(results.values[m], results.errors[m], results.tolerance))
          missing.push_back(results.times[i]);
        item["timesMissingTolerance"] = missing;
        if (results.gradient) item["gradient"] = GradientJson(results, m);
        entry["members"].push_back(item);
      }
      // The loop's own ++c then moves on to `end`, the first chain after the group.
      c = end - 1;
      document["chains"].push_back(entry);
      continue;
    }
    nlohmann::json entry = {{"name", chain.name},
                            {"file", chain.origin},
                            {"records", DescribeRecords(chain)},
                            {"pathList", chain.pathList},
                            {"values", results.values[c]}};
    // With faithful these keys are left out altogether, since errors and statuses are filled by
    // the accurate engine only.
    if (!results.faithful) {
      entry["errors"] = results.errors[c];
      entry["status"] = results.statuses[c];
      std::vector<double> missing;
      for (std::size_t i : TimesMissingTolerance(results.values[c], results.errors[c], results.tolerance))
        missing.push_back(results.times[i]);
      entry["timesMissingTolerance"] = missing;
    }
    if (results.gradient) entry["gradient"] = GradientJson(results, c);
    document["chains"].push_back(entry);
  }
  // Indented by two spaces. JSON has no NaN or infinity, so the library writes such values as
  // null; it throws if a name is not valid UTF-8.
  out << document.dump(2) << "\n";
}

}  // namespace

// There is no default case: a format outside the three writes nothing.
void WriteEvalResults(const EvalResults& results, EvalFormat format, std::ostream& out) {
  switch (format) {
    case EvalFormat::Table: WriteTable(results, out); break;
    case EvalFormat::Csv: WriteCsv(results, out); break;
    case EvalFormat::Json: WriteJson(results, out); break;
  }
}

}  // namespace velk_tool
