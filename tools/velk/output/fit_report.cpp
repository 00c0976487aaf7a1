/*
 * Prints a finished fit as text, or passes it to the shared FitReport for JSON. The text goes from
 * the summary and the parameters to the correlation matrix, the goodness of fit and the residuals,
 * and nothing is fitted or estimated again here. Labels, free parameters and the outcome's
 * estimates, errors and intervals share the index j; times, values, fitted values and residuals
 * share i. Sigmas are read only for a weighted fit, and members only where the problem has them.
 */
#include "output/fit_report.h"

#include <cmath>
#include <string>
#include <vector>

#include "input/number_text.h"
#include "output/table_output.h"

namespace velk_tool {
namespace {

using velk_fitting::FitNames;
using velk_fitting::FitOutcome;
using velk_fitting::FitProblem;

// A number of the report, "-" where there is none (NaN).
std::string Cell(double value, int digits = 6) {
  return std::isnan(value) ? "-" : Significant(value, digits);
}

// Three labels give "a, b and c", two give "a and b", none gives "". The first label is tested
// before the last, so a single one gets no " and " in front.
std::string Joined(const std::vector<std::string>& labels) {
  std::string text;
  for (std::size_t i = 0; i < labels.size(); ++i)
    text += (i == 0 ? "" : i + 1 == labels.size() ? " and " : ", ") + labels[i];
  return text;
}

// Six digits hide the rounding of the product: 100 * 0.07 is 7.000000000000001 in doubles.
std::string Percent(double confidence) { return Significant(100.0 * confidence, 6) + " %"; }

void WriteTable(const FitNames& names, const FitProblem& problem, const FitOutcome& outcome,
                std::ostream& out) {
  const std::size_t p = problem.free.size();
  out << "# fit of \"" << names.chainName << "\" (" << names.chainFile << ") to " << names.dataFile
      << ": " << problem.times.size() << " points, " << p << " free parameters, "
      << (outcome.weighted ? "weighted by 1/sigma^2" : "unweighted (no sigma column)") << "\n";
  out << (outcome.converged ? "converged" : "NOT CONVERGED") << " after " << outcome.iterations
      << " iterations (" << outcome.evaluations << " engine calls): " << outcome.reason << "\n";
  if (!outcome.converged)
    out << "the estimates below are the last iterate, without standard errors\n";
  // A positive status is a count of values; zero or a negative one prints nothing here.
  if (outcome.engineStatus > 0)
    out << "some values missed the engine's tolerance during the fit (up to "
        << outcome.engineStatus << " times in one call)\n";
  out << "\n";
  TextTable parameters;
  const std::string level = Percent(outcome.confidence);
  parameters.AddRow({"parameter", "estimate", "std error", level + " low", level + " high",
                     "initial", "low", "high"});
  parameters.AlignLeft(0);
  for (std::size_t j = 0; j < p; ++j) {
    const velk_fitting::FreeElement& free = problem.free[j];
    // Not being identifiable is tested first and wins over being at a bound, as there is then no
    // standard error to show. At a bound the error is still printed, with the remark after it.
    const std::string error = !outcome.identifiable[j] ? "not identifiable"
                              : outcome.atBound[j]      ? Cell(outcome.stdErrors[j], 3) + " (at a bound)"
                                                        : Cell(outcome.stdErrors[j], 3);
    // The estimate gets ten digits, the intervals, start and bounds six. "(log)" only marks the
    // parameter: its numbers are printed as they come, without conversion.
    parameters.AddRow({names.labels[j] + (free.log ? " (log)" : ""), Cell(outcome.estimates[j], 10),
                       error, Cell(outcome.intervalLow[j]), Cell(outcome.intervalHigh[j]),
                       Cell(free.initial), Cell(free.low), Cell(free.high)});
  }
  parameters.Write(out);
  // Each group holds indexes into names.labels. A group of one is a parameter the data do not
  // determine by itself; a larger one is a set known only in combination.
  for (const std::vector<int>& group : outcome.confounded) {
    std::vector<std::string> labels;
    for (int j : group) labels.push_back(names.labels[static_cast<std::size_t>(j)]);
    if (labels.size() == 1)
      out << "not identifiable: the data do not determine " << labels[0]
          << " (the fit hardly changes with it); it gets no standard error\n";
    else
      out << "not identifiable: the data cannot tell " << Joined(labels)
          << " apart (the fit depends on a combination of them only); they get no standard error\n";
  }

  out << "\ncorrelation\n";
  TextTable correlation;
  // The empty first heading stands above the row labels. The header runs over names.labels and the
  // rows over p, so there must be one label per free parameter.
  std::vector<std::string> header = {""};
  for (const std::string& label : names.labels) header.push_back(label);
  correlation.AddRow(header);
  correlation.AlignLeft(0);
  for (std::size_t j = 0; j < p; ++j) {
    std::vector<std::string> row = {names.labels[j]};
    for (std::size_t l = 0; l < p; ++l) row.push_back(Cell(outcome.correlation[j][l], 3));
    correlation.AddRow(row);
  }
  correlation.Write(out);

  // Chi-square 12 on 8 degrees of freedom gives a reduced value of 1.5. With both at zero the
  // division gives NaN, which Cell prints as "-".
  out << "\ngoodness of fit: chi-square " << Cell(outcome.chiSquare) << " on "
      << outcome.degreesOfFreedom << " degrees of freedom (reduced "
      << Cell(outcome.chiSquare / outcome.degreesOfFreedom, 4);
  // A chi-square probability needs residuals measured in known sigmas, so an unweighted fit shows
  // none.
  if (outcome.weighted) out << ", p = " << Cell(outcome.pValue, 3);
  out << "), R-squared " << Cell(outcome.rSquared) << "\n\nresiduals\n";
  TextTable residuals;
  // Optional columns are added in two places that must agree: the member goes in front and
  // residual/sigma at the end, both in the header and in each row.
  const bool byMember = !problem.members.empty();
  std::vector<std::string> columns = {"time", "value", "fit", "residual"};
  if (byMember) columns.insert(columns.begin(), "member");
  if (outcome.weighted) columns.push_back("residual/sigma");
  residuals.AddRow(columns);
  if (byMember) residuals.AlignLeft(0);
  for (std::size_t i = 0; i < problem.times.size(); ++i) {
    std::vector<std::string> row = {TimeText(problem.times[i]), Cell(problem.values[i]),
                                    Cell(outcome.fitted[i]), Cell(outcome.residuals[i], 3)};
    if (byMember) row.insert(row.begin(), names.members[static_cast<std::size_t>(problem.members[i])]);
    // A residual of 0.3 with a sigma of 0.1 shows as 3. The sigmas are indexed only here, under
    // the weighted test.
    if (outcome.weighted) row.push_back(Cell(outcome.residuals[i] / problem.sigmas[i], 3));
    residuals.AddRow(row);
  }
  residuals.Write(out);
}

}  // namespace

void WriteFitReport(const FitNames& names, const FitProblem& problem, const FitOutcome& outcome,
                    FitFormat format, std::ostream& out) {
  switch (format) {
    case FitFormat::Table: WriteTable(names, problem, outcome, out); break;
    case FitFormat::Json: out << velk_fitting::FitReport(names, problem, outcome).dump(2) << "\n"; break;
  }
}

}  // namespace velk_tool
