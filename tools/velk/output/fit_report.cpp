#include "output/fit_report.h"

#include <gsl/gsl_cdf.h>

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "evaluation/evaluation.h"
#include "input/number_text.h"
#include "output/table_output.h"

namespace velk_tool {
namespace {

using nlohmann::json;

// A number of the report, "-" where there is none (NaN).
std::string Cell(double value, int digits = 6) {
  return std::isnan(value) ? "-" : Significant(value, digits);
}

json NumberOrNull(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

std::string Joined(const std::vector<std::string>& labels) {
  std::string text;
  for (std::size_t i = 0; i < labels.size(); ++i)
    text += (i == 0 ? "" : i + 1 == labels.size() ? " and " : ", ") + labels[i];
  return text;
}

// The p-value of chi-square on its degrees of freedom: meaningful only when
// sigma are the values' standard deviations.
double PValue(const FitOutcome& outcome) {
  return gsl_cdf_chisq_Q(outcome.chiSquare, outcome.degreesOfFreedom);
}

void WriteTable(const FitChain& fit, const MeasuredData& data, const FitOutcome& outcome,
                std::ostream& out) {
  out << "# fit of \"" << fit.chain.name << "\" (" << fit.chain.origin << ") to " << data.path
      << ": " << data.times.size() << " points, " << fit.free.size() << " free parameters, "
      << (data.hasSigma ? "weighted by 1/sigma^2" : "unweighted (no sigma column)") << "\n";
  out << (outcome.converged ? "converged" : "NOT CONVERGED") << " after " << outcome.iterations
      << " iterations: " << outcome.reason << "\n";
  if (!outcome.converged) out << "the estimates below are the last iterate\n";
  out << "\n";
  TextTable parameters;
  parameters.AddRow({"parameter", "estimate", "std error", "95 % low", "95 % high", "initial",
                     "low", "high"});
  parameters.AlignLeft(0);
  for (std::size_t j = 0; j < fit.free.size(); ++j) {
    const FreeParameter& parameter = fit.free[j];
    const double half = outcome.intervalFactor * outcome.stdErrors[j];
    const bool known = outcome.identifiable[j];
    parameters.AddRow({parameter.slot.label + (parameter.log ? " (log)" : ""),
                       Cell(outcome.estimates[j], 10),
                       known ? Cell(outcome.stdErrors[j], 3) : "not identifiable",
                       known ? Cell(outcome.estimates[j] - half) : "-",
                       known ? Cell(outcome.estimates[j] + half) : "-",
                       Cell(parameter.initial), Cell(parameter.low),
                       Cell(parameter.high)});
  }
  parameters.Write(out);
  for (const std::vector<std::string>& group : outcome.confounded)
    out << "not identifiable: the data cannot tell " << Joined(group)
        << " apart (the fit depends on a combination of them only); they get no standard error\n";

  out << "\ncorrelation\n";
  TextTable correlation;
  std::vector<std::string> header = {""};
  for (const FreeParameter& parameter : fit.free) header.push_back(parameter.slot.label);
  correlation.AddRow(header);
  correlation.AlignLeft(0);
  for (std::size_t j = 0; j < fit.free.size(); ++j) {
    std::vector<std::string> row = {fit.free[j].slot.label};
    for (std::size_t l = 0; l < fit.free.size(); ++l)
      row.push_back(Cell(outcome.correlation[j][l], 3));
    correlation.AddRow(row);
  }
  correlation.Write(out);

  const double reduced = outcome.chiSquare / outcome.degreesOfFreedom;
  out << "\ngoodness of fit: chi-square " << Cell(outcome.chiSquare) << " on "
      << outcome.degreesOfFreedom << " degrees of freedom (reduced " << Cell(reduced, 4);
  if (data.hasSigma) out << ", p = " << Cell(PValue(outcome), 3);
  out << ")\n\nresiduals\n";
  TextTable residuals;
  residuals.AddRow({"time", "value", "fit", "residual", "residual/sigma"});
  for (std::size_t i = 0; i < data.times.size(); ++i)
    residuals.AddRow({TimeText(data.times[i]), Cell(data.values[i]),
                      Cell(outcome.fitted[i]), Cell(outcome.residuals[i], 3),
                      Cell(outcome.residuals[i] / data.sigmas[i], 3)});
  residuals.Write(out);
}

void WriteJson(const FitChain& fit, const MeasuredData& data, const FitOutcome& outcome,
               std::ostream& out) {
  json document;
  document["chain"] = {{"name", fit.chain.name}, {"file", fit.chain.origin}};
  document["data"] = {{"file", data.path}, {"points", data.times.size()},
                      {"weighted", data.hasSigma}};
  document["converged"] = outcome.converged;
  document["reason"] = outcome.reason;
  document["iterations"] = outcome.iterations;
  document["parameters"] = json::array();
  for (std::size_t j = 0; j < fit.free.size(); ++j) {
    const FreeParameter& parameter = fit.free[j];
    const double half = outcome.intervalFactor * outcome.stdErrors[j];
    json entry = {{"record", parameter.slot.record},
                  {"name", parameter.slot.name},
                  {"label", parameter.slot.label},
                  {"estimate", outcome.estimates[j]},
                  {"std_error", NumberOrNull(outcome.stdErrors[j])},
                  {"identifiable", static_cast<bool>(outcome.identifiable[j])},
                  {"initial", parameter.initial},
                  {"low", parameter.low},
                  {"high", NumberOrNull(parameter.high)},
                  {"log", parameter.log}};
    entry["interval_95"] = outcome.identifiable[j]
                               ? json::array({outcome.estimates[j] - half, outcome.estimates[j] + half})
                               : json(nullptr);
    document["parameters"].push_back(entry);
  }
  document["not_identifiable"] = outcome.confounded;
  json correlation = json::array();
  for (const std::vector<double>& row : outcome.correlation) {
    json cells = json::array();
    for (double cell : row) cells.push_back(NumberOrNull(cell));
    correlation.push_back(cells);
  }
  document["correlation"] = correlation;
  json goodness = {{"chi_square", outcome.chiSquare},
                   {"degrees_of_freedom", outcome.degreesOfFreedom},
                   {"reduced_chi_square", outcome.chiSquare / outcome.degreesOfFreedom}};
  if (data.hasSigma) goodness["p_value"] = PValue(outcome);
  document["goodness_of_fit"] = goodness;
  json residuals = json::array();
  for (std::size_t i = 0; i < data.times.size(); ++i)
    residuals.push_back({{"time", data.times[i]}, {"value", data.values[i]},
                         {"fit", outcome.fitted[i]}, {"residual", outcome.residuals[i]},
                         {"sigma", data.sigmas[i]}});
  document["residuals"] = residuals;
  out << document.dump(2) << "\n";
}

}  // namespace

void WriteFitReport(const FitChain& fit, const MeasuredData& data, const FitOutcome& outcome,
                    FitFormat format, std::ostream& out) {
  switch (format) {
    case FitFormat::Table: WriteTable(fit, data, outcome, out); break;
    case FitFormat::Json: WriteJson(fit, data, outcome, out); break;
  }
}

}  // namespace velk_tool
