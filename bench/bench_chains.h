// The chains the benchmarks evaluate: typical requests of a host, each with
// the time of its single evaluation, and the matrices of the batch cases.
#ifndef VELK_BENCH_BENCH_CHAINS_H
#define VELK_BENCH_BENCH_CHAINS_H

#include <cstdint>
#include <string>
#include <vector>

namespace velk_bench {

using PathList = std::vector<double>;

// The contour arguments of every case.
struct ContourArguments {
  double shift;
  double aspect;
  double scale;
};
constexpr ContourArguments Contour{0.0, 1.0, 8.0};

struct BenchChain {
  std::string name;
  PathList list;
  double time;          // the time of the single evaluation
  bool hasClosedForm;   // a first-order source, alone or with one leg
};

// source; source, leg and divisor; source and two legs; a solubility-limited
// source past its depletion time (two passes).
const std::vector<BenchChain>& TypicalChains();

// rowCount variants of one chain (a transport length or a rate changed a
// little from row to row, so that no two rows are alike) at timeCount times.
struct BatchInput {
  std::vector<double> rows;  // row r at element r*rowStride
  int32_t rowStride;
  int32_t rowCount;
  uint16_t pathListLength;
  std::vector<double> times;
};

BatchInput MakeBatch(const BenchChain& chain, int32_t rowCount, int32_t timeCount);

}  // namespace velk_bench

#endif
