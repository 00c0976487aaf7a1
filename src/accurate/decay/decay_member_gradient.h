// Every member's outflow of a decay chain at one time with its derivatives
// with respect to every element of the path list and to time, each with an
// error estimate.
#ifndef VELK_ACCURATE_DECAY_DECAY_MEMBER_GRADIENT_H
#define VELK_ACCURATE_DECAY_DECAY_MEMBER_GRADIENT_H

#include <cstdint>

#include "decay/decay_chain_model.h"
#include "evaluation/evaluate_chain.h"

namespace velk::accurate {

// The most times one call takes (its differences live on the stack).
constexpr int DecayGradientTimes = 16;

// Where member n's row at the i-th time goes: `length` entries, one per
// element of the chain's path list, at gradients + n * memberStride + i *
// timeStride (and gradientErrors likewise); its time derivative and error
// at slopes + n * slopeMemberStride + i (and slopeErrors likewise).
struct DecayGradientRows {
  double *gradients, *gradientErrors;
  int64_t memberStride, timeStride;
  double *slopes, *slopeErrors;
  int64_t slopeMemberStride;
  double* Gradient(int n, int i) const { return gradients + n * memberStride + i * timeStride; }
  double* GradientError(int n, int i) const {
    return gradientErrors + n * memberStride + i * timeStride;
  }
  double* Slope(int n, int i) const { return slopes + n * slopeMemberStride + i; }
  double* SlopeError(int n, int i) const { return slopeErrors + n * slopeMemberStride + i; }
};

// A chain of two or more members at times[0..count), count <=
// DecayGradientTimes; values[n * count + i] is member n's outflow at times[i]
// (EvaluateDecayCurve's).  Kind codes, record lengths, the member count, the
// last member's branching fraction and every constant of a member after n
// get 0 in member n's rows; so does everything at or before the start.
// Each row has the work budget rowBudget (velk.h's), the rows pooling
// theirs.  Allocates nothing.
void EvaluateDecayMemberGradients(const DecayChain& chain, const double* pathList, int length,
                                  const double* times, int count, double tolerance,
                                  const ChainValue* values, const DecayGradientRows& rows,
                                  double rowBudget = VELK_GRADIENT_WORK_BUDGET);

}  // namespace velk::accurate

#endif
