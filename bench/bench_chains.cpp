#include "bench_chains.h"

#include <initializer_list>

namespace velk_bench {
namespace {

const PathList kSource{0, 7, 0.1, 0.01, 2, 0, 3};
const PathList kLeg{1, 7, 1, 0.5, 1, 0.01, 10};
const PathList kSlowLeg{1, 7, 0.5, 0.2, 1.5, 0.001, 5};
const PathList kDivisor{-1, 3, 2};
const PathList kSolubilitySource{-2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1};

// Past the depletion time 23.7222... of the solubility-limited source.
constexpr double kAfterDepletion = 28.7222;

PathList Join(std::initializer_list<PathList> records) {
  PathList list;
  for (const PathList& r : records) list.insert(list.end(), r.begin(), r.end());
  return list;
}

// The element that varies from row to row: the length of the last leg, or
// the release rate of a source without legs, or the amplitude of a
// solubility-limited source (whose regime and depletion time stay as they are).
int32_t VariedElement(const PathList& list) {
  int32_t varied = 2;
  if (list[0] == -2.0) varied = 6;
  for (int32_t start = 0; start < static_cast<int32_t>(list.size());
       start += static_cast<int32_t>(list[start + 1])) {
    if (list[start] > 0.0) varied = start + 6;
  }
  return varied;
}

}  // namespace

const std::vector<BenchChain>& TypicalChains() {
  static const std::vector<BenchChain> chains{
      {"source", kSource, 20.0, true},
      {"source_leg_divisor", Join({kSource, kLeg, kDivisor}), 20.0, true},
      {"source_two_legs", Join({kSource, kLeg, kSlowLeg}), 20.0, false},
      {"solubility_two_passes", kSolubilitySource, kAfterDepletion, false},
  };
  return chains;
}

BatchInput MakeBatch(const BenchChain& chain, int32_t rowCount, int32_t timeCount) {
  BatchInput batch;
  batch.rowStride = static_cast<int32_t>(chain.list.size());
  batch.rowCount = rowCount;
  batch.pathListLength = static_cast<uint16_t>(chain.list.size());
  const int32_t varied = VariedElement(chain.list);
  for (int32_t r = 0; r < rowCount; ++r) {
    PathList row = chain.list;
    row[varied] *= 1.0 + r / 2000.0;
    batch.rows.insert(batch.rows.end(), row.begin(), row.end());
  }
  // First-order chains from t = 1 on; the solubility-limited source from just
  // after its start time, so that about a third of the cells take one pass
  // and the rest two.
  const bool solubility = chain.list[0] == -2.0;
  for (int32_t i = 0; i < timeCount; ++i) {
    batch.times.push_back(solubility ? 6.0 + 0.5 * i : 1.0 + i);
  }
  return batch;
}

}  // namespace velk_bench
