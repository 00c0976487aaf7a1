// Every member's outflow of a decay chain at one time with its derivatives
// with respect to every element of the path list and to time, each with an
// error estimate.
#ifndef VELK_ACCURATE_DECAY_DECAY_MEMBER_GRADIENT_H
#define VELK_ACCURATE_DECAY_DECAY_MEMBER_GRADIENT_H

#include <cstdint>

#include "decay/decay_chain_model.h"
#include "evaluation/evaluate_chain.h"

namespace velk::accurate {

// A chain of two or more members at one time; values[n] is member n's
// outflow there (EvaluateDecayCurve's).  Member n's row of `length`
// entries, one per element of the chain's path list, is at gradient + n *
// rowStride (and gradientErrors likewise): kind codes, record lengths, the
// member count, the last member's branching fraction and every constant of
// a member after n get 0.  timeDerivative[n * slopeStride] and its error
// the derivative in time.  Allocates nothing.
void EvaluateDecayMemberGradients(const DecayChain& chain, const double* pathList, int length,
                                  double time, double tolerance, const ChainValue* values,
                                  double* gradient, double* gradientErrors, int64_t rowStride,
                                  double* timeDerivative, double* timeDerivativeError,
                                  int64_t slopeStride);

}  // namespace velk::accurate

#endif
