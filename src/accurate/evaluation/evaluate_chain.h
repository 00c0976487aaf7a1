// The output of a read chain at one time, with its error estimate.
#ifndef VELK_ACCURATE_EVALUATION_EVALUATE_CHAIN_H
#define VELK_ACCURATE_EVALUATION_EVALUATE_CHAIN_H

#include "chain/chain_model.h"
#include "numeric/work_budget.h"

namespace velk::accurate {

// Values below this are reported as 0 (with their size as the error): they
// would lose relative accuracy near double's subnormal range.
constexpr double UnderflowLimit = 1e-300;
// ln UnderflowLimit = -300 ln 10.
constexpr double LogUnderflowLimit = -690.77552789821370521;

struct ChainValue {
  double value;
  double error;  // absolute
};

struct CurveWindowValues;

// The value within the work budget of one value (velk.h).  shared: the
// terms' values a curve's window got from shared contours
// (evaluation/curve_window_values.h), slot this time's place in it; each is
// taken where it meets the tolerance, else the term is inverted alone.
ChainValue EvaluateChain(const ChainModel& model, double time, double tolerance,
                         const CurveWindowValues* shared = nullptr, int slot = 0);

// The same within the given budget, which is charged with the work done.
ChainValue EvaluateChain(const ChainModel& model, double time, double tolerance,
                         WorkBudget& budget, const CurveWindowValues* shared = nullptr,
                         int slot = 0);

// True when the value's estimate is within the tolerance (values reported as
// 0 below the underflow limit count as within).
bool WithinTolerance(const ChainValue& result, double tolerance);

}  // namespace velk::accurate

#endif
