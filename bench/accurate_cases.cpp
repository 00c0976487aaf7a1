/*
 * Builds the input chains as flat lists of records and picks the times at which they are
 * evaluated. Ordinary curves start from a fixed chain, lengthen its last leg per variant, and scan
 * each variant with velk_evaluate to find the span worth sampling. Raised-precision cells get
 * their times from the arrival and spread of the legs, or from fixed early and late times. The
 * batch repeats a family's first curve with a growing last leg. Code that walks a chain steps by
 * the length in each record's second element.
 */
#include "accurate_cases.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>

#include "velk.h"

namespace velk_bench {
namespace {

// Records (velk_eng's layout).
const Chain kSource{0, 7, 0.1, 0.01, 2, 0, 3};
// Element 5 is the source's start time, which RaisedPrecisionCells adds to the arrival of the
// front.
const Chain kSolubilitySource{-2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1};
const Chain kLeg{1, 7, 1, 0.5, 1, 0.01, 10};           // L/alpha 20, arrival 10
const Chain kSlowLeg{1, 7, 0.5, 0.2, 1.5, 0.001, 5};   // L/alpha 25, arrival 15
const Chain kThirdLeg{1, 7, 2, 0.4, 2, 0.005, 30};     // L/alpha 75, arrival 30
const Chain kDivisor{-1, 3, 2};

// Plain concatenation is enough, because each record carries its own length and can be found by
// stepping from the start.
Chain Join(std::initializer_list<Chain> records) {
  Chain list;
  for (const Chain& r : records) list.insert(list.end(), r.begin(), r.end());
  return list;
}

// A leg [code, 7, v, alpha, R, mu, L] of the given Peclet number L/alpha.
Chain SteepLeg(double velocity, double retardation, double decay, double length, double peclet) {
  return {1, 7, velocity, length / peclet, retardation, decay, length};
}

// Where each leg record starts.
std::vector<int> LegStarts(const Chain& list) {
  std::vector<int> starts;
  for (int start = 0; start < static_cast<int>(list.size());
       start += static_cast<int>(list[start + 1])) {
    // Sources (0, -2) and divisors (-1) have codes that are not positive, so only legs pass: a
    // source and two legs give {7, 14}.
    if (list[start] > 0) starts.push_back(start);
  }
  return starts;
}

// A negative status throws, which stops the setup instead of letting a failed evaluation shape a
// curve; other statuses are accepted.
double Value(const Chain& list, double t) {
  double value = 0, error = 0;
  const int status =
      velk_evaluate(list.data(), static_cast<int>(list.size()), &t, 1, 0.0, &value, &error);
  if (status < 0) throw std::runtime_error(velk_status_message(status));
  return value;
}

// The curve's times: timeCount times in geometric progression over the span
// where a scan finds values above 1e-10 of the peak.
Curve MakeCurve(const Chain& list, int timeCount) {
  constexpr int scanCount = 600;
  // Eight decades in 599 steps make neighbouring scan times differ by a factor of about 1.031.
  constexpr double scanFirst = 1e-3, scanLast = 1e5;
  std::vector<double> scanTimes(scanCount), scanValues(scanCount);
  for (int i = 0; i < scanCount; ++i) {
    scanTimes[i] = scanFirst * std::pow(scanLast / scanFirst, i / (scanCount - 1.0));
    scanValues[i] = Value(list, scanTimes[i]);
  }
  const int peak =
      static_cast<int>(std::max_element(scanValues.begin(), scanValues.end()) - scanValues.begin());
  // The span grows outwards from the peak and stops at the first value not above the threshold, so
  // it is one unbroken stretch of the scan.
  const double threshold = 1e-10 * scanValues[peak];
  int first = peak, last = peak;
  while (first > 0 && scanValues[first - 1] > threshold) --first;
  while (last + 1 < scanCount && scanValues[last + 1] > threshold) ++last;
  // The peak time is a point of the scan and need not be among the curve's own times.
  Curve curve{list, {}, scanTimes[peak]};
  const double t0 = scanTimes[first], t1 = scanTimes[last];
  for (int i = 0; i < timeCount; ++i) {
    // Both ends of the span are included, so timeCount must be at least 2; with 1 the exponent
    // would be 0/0.
    curve.times.push_back(t0 * std::pow(t1 / t0, i / (timeCount - 1.0)));
  }
  return curve;
}

// The chain must contain a leg, since the last one is lengthened. Variant 7 has the factor 1.21,
// so a leg of length 5 becomes 6.05. Times are chosen afresh for each variant.
CurveFamily MakeFamily(const std::string& name, const std::string& description,
                       const Chain& list, int variantCount, int timeCount) {
  CurveFamily family{name, description, {}};
  const std::vector<int> legs = LegStarts(list);
  for (int v = 0; v < variantCount; ++v) {
    Chain variant = list;
    // The last leg a little longer from variant to variant (its Peclet
    // number stays below 100).
    variant[legs.back() + 6] *= 1.0 + 0.03 * v;
    family.variants.push_back(MakeCurve(variant, timeCount));
  }
  return family;
}

// Advective arrival and the spread of the travel time of a chain's legs
// (each leg's variance 2 alpha R^2 L / v^3).
struct Front {
  double arrival;
  double spread;
};

// Arrivals and variances add up over the legs. For kLeg and kSlowLeg the arrivals 10 + 15 give 25,
// and the variances 10 + 36 = 46 give a spread of about 6.8.
Front FrontOf(const Chain& list) {
  double arrival = 0, variance = 0;
  for (const int start : LegStarts(list)) {
    const double v = list[start + 2], alpha = list[start + 3], r = list[start + 4];
    const double length = list[start + 6];
    arrival += r * length / v;
    variance += 2 * alpha * r * r * length / (v * v * v);
  }
  return {arrival, std::sqrt(variance)};
}

std::string Label(double x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", x);
  return buffer;
}

}  // namespace

// The order matters to the benchmark, which takes the second family for its batch.
std::vector<CurveFamily> OrdinaryCurves(int variantCount, int timeCount) {
  return {
      MakeFamily("source_leg", "source + one leg (closed form)", Join({kSource, kLeg}),
                 variantCount, timeCount),
      MakeFamily("source_two_legs", "source + two legs", Join({kSource, kLeg, kSlowLeg}),
                 variantCount, timeCount),
      MakeFamily("source_two_legs_divisor", "source + two legs + divisor",
                 Join({kSource, kLeg, kSlowLeg, kDivisor}), variantCount, timeCount),
      MakeFamily("solubility_leg", "solubility-limited source + one leg",
                 Join({kSolubilitySource, kLeg}), variantCount, timeCount),
      MakeFamily("three_legs", "source + three legs", Join({kSource, kLeg, kSlowLeg, kThirdLeg}),
                 variantCount, timeCount),
  };
}

std::vector<HardCell> RaisedPrecisionCells() {
  std::vector<HardCell> cells;
  // Steep fronts: two or three legs of Peclet 1000 to 10^4, at the advective
  // arrival and 2, 5 and 10 spreads of the travel time before it, and 2
  // spreads after.
  struct Steep {
    const char* name;
    Chain list;
  };
  const std::vector<Steep> steep{
      {"two_legs_pe1e3",
       Join({kSource, SteepLeg(1, 1, 0.01, 100, 1e3), SteepLeg(0.5, 1.5, 0.001, 50, 1e3)})},
      {"two_legs_pe3e3",
       Join({kSource, SteepLeg(1, 1, 0.01, 300, 3e3), SteepLeg(0.5, 1.5, 0.001, 150, 3e3)})},
      {"two_legs_pe1e4",
       Join({kSource, SteepLeg(1, 1, 0.01, 100, 1e4), SteepLeg(0.5, 1.5, 0.001, 50, 1e4)})},
      {"three_legs_pe1e4", Join({kSource, SteepLeg(1, 1, 0.01, 100, 1e4),
                                 SteepLeg(0.5, 1.5, 0.001, 50, 1e4),
                                 SteepLeg(2, 2, 0.005, 30, 1e4)})},
      {"mixed_pe20_pe1e4_divisor",
       Join({kSource, kLeg, SteepLeg(0.5, 1.5, 0.001, 50, 1e4), kDivisor})},
      {"solubility_two_legs_pe3e3",
       Join({kSolubilitySource, SteepLeg(1, 1, 0.01, 100, 3e3),
             SteepLeg(0.5, 1.5, 0.001, 50, 3e3)})},
  };
  for (const Steep& s : steep) {
    const Front front = FrontOf(s.list);
    const double start = s.list[0] == -2 ? s.list[5] : 0.0;
    for (const double spreads : {-10.0, -5.0, -2.0, 0.0, 2.0}) {
      // For two_legs_pe1e3 the arrival is 250 and the spread about 10.5, so ten spreads before the
      // front is a time near 145.
      const double t = start + front.arrival + spreads * front.spread;
      cells.push_back({std::string(s.name) + "/front" + Label(spreads), s.list, t});
    }
  }
  // Far tails of ordinary chains, late (values down to about 1e-130 of the
  // peak) and early.
  const Chain twoLegs = Join({kSource, kLeg, kSlowLeg});
  const Chain threeLegs = Join({kSource, kLeg, kSlowLeg, kThirdLeg});
  const Chain oneLeg = Join({kSource, kLeg});
  for (const double t : {300.0, 1000.0, 3000.0}) {
    cells.push_back({"source_two_legs/tail" + Label(t), twoLegs, t});
    cells.push_back({"three_legs/tail" + Label(t), threeLegs, t});
  }
  for (const double t : {0.6, 1.0, 2.0}) {
    cells.push_back({"source_two_legs/early" + Label(t), twoLegs, t});
  }
  for (const double t : {0.1, 0.3}) cells.push_back({"source_leg/early" + Label(t), oneLeg, t});
  return cells;
}

AccurateBatch MakeAccurateBatch(const CurveFamily& family, int rowCount) {
  const Curve& curve = family.variants.front();
  AccurateBatch batch;
  batch.rowStride = static_cast<int>(curve.list.size());
  batch.rowCount = rowCount;
  batch.times = curve.times;
  const int last = LegStarts(curve.list).back();
  for (int r = 0; r < rowCount; ++r) {
    Chain row = curve.list;
    // Only a value changes, so each row keeps the same stride. The last of 2000 rows has the
    // factor 1.49975, almost half as long again.
    row[last + 6] *= 1.0 + r / 4000.0;
    batch.rows.insert(batch.rows.end(), row.begin(), row.end());
  }
  return batch;
}

}  // namespace velk_bench
