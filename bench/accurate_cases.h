// The chains and cells the accurate engine's benchmarks evaluate.
//
// Ordinary curves: chains whose legs have Peclet numbers L/alpha below 100,
// each in a few variants (a leg's length changed a little), each variant at
// 50 times spread geometrically over the part of its curve above 1e-10 of
// its peak.  Raised-precision cells: legs of Peclet 1000 to 10^4 in
// multi-leg chains at and before the front, and far tails of ordinary
// chains, one time each.
#ifndef VELK_BENCH_ACCURATE_CASES_H
#define VELK_BENCH_ACCURATE_CASES_H

#include <string>
#include <vector>

namespace velk_bench {

using Chain = std::vector<double>;

// One chain at the times of its curve.
struct Curve {
  Chain list;
  std::vector<double> times;
  double peakTime;   // the scanned time of the largest value
};

struct CurveFamily {
  std::string name;
  std::string description;
  std::vector<Curve> variants;
};

// source_leg, source_two_legs, source_two_legs_divisor, solubility_leg,
// three_legs; variantCount curves each, timeCount times per curve.
std::vector<CurveFamily> OrdinaryCurves(int variantCount, int timeCount);

// One chain at one time that may need more than double precision.
struct HardCell {
  std::string name;
  Chain list;
  double time;
};

std::vector<HardCell> RaisedPrecisionCells();

// rowCount variants of a family's first curve, laid out with a common
// stride, all at that curve's times.
struct AccurateBatch {
  std::vector<double> rows;
  int rowStride = 0;
  int rowCount = 0;
  std::vector<double> times;
};

AccurateBatch MakeAccurateBatch(const CurveFamily& family, int rowCount);

}  // namespace velk_bench

#endif
