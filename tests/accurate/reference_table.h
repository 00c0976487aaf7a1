// The exact values of tests/accurate/reference/reference_values.csv (made by
// generate_reference.py at high precision, by two independent methods),
// grouped into curves: consecutive rows of one chain.
#ifndef VELK_TESTS_ACCURATE_REFERENCE_TABLE_H
#define VELK_TESTS_ACCURATE_REFERENCE_TABLE_H

#include <string>
#include <vector>

namespace velk::test {

struct ReferenceCurve {
  std::string family;
  std::vector<std::string> labels;
  std::vector<double> pathList;
  std::vector<double> times;
  std::vector<long double> exact;  // to about 19 digits
};

// Reads the table; fails the calling test (ADD_FAILURE) on a malformed file.
std::vector<ReferenceCurve> ReadReferenceCurves(const std::string& path);

// One member of a decay chain at one time, of decay_reference_values.csv
// (generate_decay_reference.py).
struct DecayReferenceRow {
  std::string family, label;
  double time;
  int member;  // 0-based
  long double exact;
  std::vector<double> pathList;
};

// Reads a decay table, rows in the file's order; fails the calling test on
// a malformed file.
std::vector<DecayReferenceRow> ReadDecayReferenceRows(const std::string& path);

// One derivative of a decay-chain member at one time, of
// decay_gradient_reference_values.csv (generate_decay_gradient_reference.py):
// with respect to path-list element `element`, or to time where it is -1.
struct DecayGradientReferenceRow {
  std::string label;
  double time;
  int member, element;
  long double exact;
  std::vector<double> pathList;
};

std::vector<DecayGradientReferenceRow> ReadDecayGradientReferenceRows(const std::string& path);

// |value - exact| / |exact|, or |value| when exact is 0.
long double RelativeError(double value, long double exact);

}  // namespace velk::test

#endif
