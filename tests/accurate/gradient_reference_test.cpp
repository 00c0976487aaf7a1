// Derivatives of single-substance chains through velk_evaluate_gradient
// against reference/gradient_reference_values.csv (exact derivatives from
// generate_gradient_reference.py): every parameter and time of each chain,
// as a whole curve and as each time alone, at two tolerances, within a
// relative 1e-8 with an estimate that covers the true error; what is not a
// parameter gets 0.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "velk.h"

namespace {

// What the derivatives are known to, relative to the larger of the
// derivative and the value over the parameter (a derivative that passes
// through 0 is known only on that scale).
constexpr double DerivativeAccuracy = 1e-8;
double DerivativeScale(double derivative, double value, double parameter) {
  return std::abs(derivative) + (parameter != 0 ? std::abs(value / parameter) : 0.0);
}

struct GradientCurve {
  std::string label;
  std::vector<double> pathList;
  std::vector<double> times;
  // (time index, element; -1 time) -> exact derivative
  std::map<std::pair<int, int>, long double> exact;
};

std::vector<GradientCurve> ReadGradientCurves() {
  std::ifstream in(VELK_GRADIENT_REFERENCE_TABLE);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "label,time,element,derivative,path_list");
  std::vector<GradientCurve> curves;
  std::map<std::string, size_t> byLabel;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string label, time, element, value, list;
    std::getline(fields, label, ',');
    std::getline(fields, time, ',');
    std::getline(fields, element, ',');
    std::getline(fields, value, ',');
    std::getline(fields, list, ',');
    if (!byLabel.count(label)) {
      byLabel[label] = curves.size();
      GradientCurve curve;
      curve.label = label;
      std::stringstream elements(list);
      double x;
      while (elements >> x) curve.pathList.push_back(x);
      curves.push_back(curve);
    }
    GradientCurve& curve = curves[byLabel[label]];
    const double t = std::stod(time);
    int index = 0;
    while (index < static_cast<int>(curve.times.size()) && curve.times[index] != t) ++index;
    if (index == static_cast<int>(curve.times.size())) curve.times.push_back(t);
    curve.exact[{index, std::stoi(element)}] = std::strtold(value.c_str(), nullptr);
  }
  EXPECT_GT(curves.size(), 0u);
  return curves;
}

// Checks the gradient rows of times[first, first + count) of the curve.
void CheckRows(const GradientCurve& curve, int first, int count, double tolerance,
               const std::string& how) {
  const int n = static_cast<int>(curve.pathList.size());
  std::vector<double> values(count), errors(count), gradients(count * n), gradientErrors(count * n);
  std::vector<double> slopes(count), slopeErrors(count);
  const int status = velk_evaluate_gradient(curve.pathList.data(), n, curve.times.data() + first,
                                            count, tolerance, values.data(), errors.data(),
                                            gradients.data(), gradientErrors.data(), slopes.data(),
                                            slopeErrors.data());
  EXPECT_EQ(status, VELK_OK) << curve.label << " " << how << ": " << velk_status_message(status);
  for (int i = 0; i < count; ++i) {
    std::set<int> parameters;
    for (const auto& [key, exact] : curve.exact) {
      const auto [index, element] = key;
      if (index != first + i) continue;
      parameters.insert(element);
      const bool time = element < 0;
      const double g = time ? slopes[i] : gradients[i * n + element];
      const double error = time ? slopeErrors[i] : gradientErrors[i * n + element];
      const long double actual = std::fabs(static_cast<long double>(g) - exact);
      std::ostringstream where;
      where << curve.label << " " << how << " tolerance " << tolerance << " t=" << curve.times[first + i]
            << " element " << element;
      const double parameter = time ? curve.times[first + i] : curve.pathList[element];
      const double scale = DerivativeScale(static_cast<double>(exact), values[i], parameter);
      EXPECT_LE(actual, DerivativeAccuracy * scale + 1e-300L)
          << where.str() << ": " << g << " exact " << static_cast<double>(exact);
      // The estimate is not claimed below a relative 1e-13 of the derivative.
      EXPECT_LE(actual, error + 1e-13L * std::fabs(exact) + 1e-300L)
          << where.str() << ": the estimate " << error << " does not cover the error "
          << static_cast<double>(actual);
    }
    for (int e = 0; e < n; ++e)
      if (!parameters.count(e)) {
        EXPECT_EQ(gradients[i * n + e], 0) << curve.label << " element " << e;
        EXPECT_EQ(gradientErrors[i * n + e], 0) << curve.label << " element " << e;
      }
  }
}

TEST(GradientReference, EveryDerivativeAgainstExactOnesAsACurveAndAlone) {
  for (const GradientCurve& curve : ReadGradientCurves())
    for (double tolerance : {1e-9, 1e-12}) {
      const int count = static_cast<int>(curve.times.size());
      CheckRows(curve, 0, count, tolerance, "curve");
      for (int i = 0; i < count; ++i) CheckRows(curve, i, 1, tolerance, "alone");
    }
}

}  // namespace
