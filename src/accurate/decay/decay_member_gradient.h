// One member's outflow of a decay chain at one time with its derivatives
// with respect to every element of the path list and to time, each with an
// error estimate.
#ifndef VELK_ACCURATE_DECAY_DECAY_MEMBER_GRADIENT_H
#define VELK_ACCURATE_DECAY_DECAY_MEMBER_GRADIENT_H

#include "decay/decay_chain_model.h"
#include "evaluation/evaluate_chain.h"

namespace velk::accurate {

// A chain of two or more members.  gradient and gradientErrors hold
// `length` entries, one per element of the chain's path list (kind codes,
// record lengths, the member count, the last member's branching fraction
// and every constant of a member after this one get 0).  The value is
// EvaluateDecayMember's, bit for bit.
ChainValue EvaluateDecayMemberGradient(const DecayChain& chain, const double* pathList, int length,
                                       int member, double time, double tolerance, double* gradient,
                                       double* gradientErrors, double* timeDerivative,
                                       double* timeDerivativeError);

}  // namespace velk::accurate

#endif
