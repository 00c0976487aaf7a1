// Method: the chain's output is the sum of its source terms' inverse
// transforms, each delayed and scaled, divided by the divisors (see
// chain/chain_model.h).  Every term is non-negative, so a relative tolerance
// met by each term is met by the sum.  A plateau term at a time within its
// plateau is a plain step (the end of the plateau has not reached the leg
// yet): its kernel gains the pole 0 and loses the plateau.
#include "evaluation/evaluate_chain.h"

#include <cfloat>
#include <cmath>

#include "contour/term_kernel.h"
#include "evaluation/invert_term.h"

namespace velk::accurate {

ChainValue EvaluateChain(const ChainModel& model, double time, double tolerance) {
  double value = 0, error = 0;
  for (int i = 0; i < model.termCount; ++i) {
    const SourceTerm& term = model.terms[i];
    const double tau = time - term.delay;
    if (!(tau > 0)) continue;  // nothing is released before the start
    double poles[MaxPolesPerTerm + 1];
    int poleCount = term.poleCount;
    for (int j = 0; j < poleCount; ++j) poles[j] = term.poles[j];
    double plateau = term.plateauWidth;
    // A plateau's delay is its start time, given; its computed width (the
    // depletion time's rounding) matters only once the plateau has ended.
    double delayError = term.delayError;
    if (plateau > 0 && tau <= plateau) {
      poles[poleCount++] = 0.0;
      plateau = 0;
      delayError = 0;
    }
    const TermKernel kernel{model.legs, model.legCount, poles, poleCount, plateau};
    const TermValue inverse = InvertTerm(kernel, tau, delayError, tolerance);
    const double scaled = term.coefficient * inverse.value;
    value += scaled;
    error += std::abs(term.coefficient) * inverse.error + std::abs(scaled) * term.coefficientError;
  }
  value /= model.divisor;
  error = error / model.divisor + 2 * DBL_EPSILON * std::abs(value);
  if (value < 0) {  // rounding noise about a true value of 0 or above
    error = std::fmax(error, -value);
    value = 0;
  }
  if (value < UnderflowLimit) {
    error = std::fmax(error, value);
    value = 0;
  }
  return ChainValue{value, error};
}

bool WithinTolerance(const ChainValue& result, double tolerance) {
  if (result.value == 0) return result.error <= UnderflowLimit;
  return result.error <= tolerance * result.value;
}

}  // namespace velk::accurate
