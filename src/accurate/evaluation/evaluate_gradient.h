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
void EvaluateChainGradient(const ChainModel& model, const double* pathList, int length,
                           double time, double tolerance, const ChainValue& value,
                           double* gradient, double* gradientErrors, double* timeDerivative,
                           double* timeDerivativeError);

}  // namespace velk::accurate

#endif
