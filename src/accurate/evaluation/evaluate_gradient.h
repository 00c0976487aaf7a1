// The output of a chain at one time with its derivatives with respect to
// every element of the path list and to time, each with an error estimate.
#ifndef VELK_ACCURATE_EVALUATION_EVALUATE_GRADIENT_H
#define VELK_ACCURATE_EVALUATION_EVALUATE_GRADIENT_H

#include "chain/chain_model.h"
#include "evaluation/evaluate_chain.h"

namespace velk::accurate {

// gradient and gradientErrors hold `length` entries, one per element of the
// path list (kind codes and record lengths get 0).  value: the chain's value
// at this time as the caller reports it (a curve's, from its shared
// contours), which the divisors' derivatives are formed from.
// shared: the terms' derivatives a curve's window got from shared contours
// (evaluation/window_gradient.h), slot this time's place in it; each is
// taken where its value meets the tolerance, else the term is inverted
// alone.
struct CurveWindowSensitivities;
void EvaluateChainGradient(const ChainModel& model, const double* pathList, int length,
                           double time, double tolerance, const ChainValue& value,
                           double* gradient, double* gradientErrors, double* timeDerivative,
                           double* timeDerivativeError,
                           const CurveWindowSensitivities* shared = nullptr, int slot = 0);

}  // namespace velk::accurate

#endif
