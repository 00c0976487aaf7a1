// Method: the chain's output is the sum of its source terms' inverse
// transforms, each delayed and scaled, divided by the divisors (see
// chain/chain_model.h).  Every term is non-negative, so a relative tolerance
// met by each term is met by the sum; a term far below the largest need only
// meet a share of the tolerance of the sum, absolutely.  A plateau term at a time within its
// plateau is a plain step (the end of the plateau has not reached the leg
// yet): its kernel gains the pole 0 and loses the plateau.
#include "evaluation/evaluate_chain.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "closedform/term_closed_form.h"
#include "contour/saddle_point.h"
#include "contour/term_kernel.h"
#include "evaluation/curve_window_values.h"
#include "evaluation/invert_term.h"
#include "numeric/binary_scaled.h"

namespace velk::accurate {

namespace {


struct ActiveTerm {
  const SourceTerm* term;
  int index;  // in the model's terms
  double tau;
  double poles[MaxPolesPerTerm + 1];
  int poleCount;
  double plateau;
  double plateauLow;  // what the width holds beyond its double
  double widthError;  // the width's own rounding
  double delayError;  // tau's, or for an ended plateau its width's
  TimeAfterDelay time;  // tau as formed, with its known residual
  double logSize;  // log of the term's expected size, for the order
  // The closed form of the term's kernel at tau, where the order's estimate
  // evaluated it (closedKnown), for the term's value to start from.
  bool closedKnown;
  ClosedFormValue closed;
};

// The finest share of the whole to which an ended plateau's step responses
// are worked for their difference (double-double's sums reach it).
constexpr double FinestStepShare = 1e-18;

// A plateau term's step kernel: its poles and the pole 0, no plateau.
struct StepKernel {
  StepKernel(const ChainModel& model, const ActiveTerm& a, WorkBudget* budget = nullptr) {
    for (int j = 0; j < a.poleCount; ++j) poles[j] = a.poles[j];
    poles[a.poleCount] = 0.0;
    kernel = TermKernel{model.legs, model.legCount, poles, a.poleCount + 1, 0.0, budget};
  }
  StepKernel(const StepKernel&) = delete;
  double poles[MaxPolesPerTerm + 1];
  TermKernel kernel;
};

// A shared contour's value where it meets the tolerance (or the absolute
// target), else the term inverted alone.
TermValue InvertOrShare(const SharedTermValue* shared, const TermKernel& kernel, double tau,
                        double delayError, double tolerance, double logAbsoluteTarget,
                        Precisions precisions = Precisions::All,
                        const TimeAfterDelay* exactTime = nullptr) {
  if (shared && shared->available && MeetsTermTarget(shared->value, tolerance, logAbsoluteTarget))
    return shared->value;
  return InvertTerm(kernel, tau, delayError, tolerance, logAbsoluteTarget, precisions, exactTime);
}

// A plateau that has ended: its release a*X from 0 to the width W, seen
// through the legs, is the step response S at tau minus that at tau - W.
// Where the two differ (the plateau's end still passing through the legs)
// the difference is taken as it stands.  Where they nearly cancel (the
// tail long after the end), the plateau's own transform (1 - e^-sW)/s on
// one contour, or the difference of the two step responses in quad
// precision, whichever is the more accurate; the single contour is the
// cheaper but needs tau and tau - W of one scale.
TermValue InvertEndedPlateau(const ChainModel& model, const ActiveTerm& a, double tolerance,
                             double logAbsoluteTarget, const SharedTermValue* sharedWhole,
                             const SharedTermValue* sharedPart, const SharedTermValue* sharedBoxed,
                             WorkBudget* budget) {
  auto meets = [&](const TermValue& v) { return MeetsTermTarget(v, tolerance, logAbsoluteTarget); };
  const TermKernel plateau{model.legs, model.legCount, a.poles, a.poleCount, a.plateau, budget};
  // Without legs, or through one leg alone, the ended plateau has a closed
  // form (term_closed_form.h).
  TermValue closed{0.0, INFINITY};
  const ClosedFormValue plateauClosed = a.closedKnown ? a.closed : EvaluateClosedForm(plateau, a.tau);
  if (plateauClosed.available) {
    closed = ClosedFormTermFrom(plateauClosed, plateau, a.tau, a.delayError).value;
    if (meets(closed)) return closed;
  }
  const StepKernel stepKernel(model, a, budget);
  const TermKernel& step = stepKernel.kernel;
  const TimeAfterDelay partTime = TimeAfter(a.tau, a.plateau, a.plateauLow, a.widthError);
  const double afterEnd = partTime.tau;
  // The part (the earlier time, the smaller) in the units of the whole.
  auto difference = [](const TermValue& whole, const TermValue& part) {
    const int shift = part.exponent - whole.exponent;
    const double value = (whole.value - TimesPowerOfTwo(part.value, shift)) +
                         (whole.residual - TimesPowerOfTwo(part.residual, shift));
    return TermValue{value, whole.error + TimesPowerOfTwo(part.error, shift) + DBL_EPSILON * std::abs(value),
                     0.0, whole.exponent};
  };
  const TermValue whole = InvertOrShare(sharedWhole, step, a.tau, 0.0, tolerance, NoAbsoluteTarget);
  // The part before the end need only be known to a share of the whole.
  const TermValue part =
      InvertOrShare(sharedPart, step, afterEnd, partTime.error, tolerance,
                    std::log(LaterTermShare * tolerance * std::abs(whole.value)) + whole.exponent * Ln2);
  TermValue best = difference(whole, part);
  if (meets(best)) return best;
  if (ErrorInUnitsOf(closed, best) < best.error) best = closed;
  // The plateau's own contour in double first (its nodes must follow both
  // tau and tau - W); then, where the two step responses differ by more
  // than finer sums' rounding (a moderate cancellation), each of them to
  // its share of the difference's target in the precision that needs; then
  // the plateau's contour in the raised precisions; then the difference of
  // the step responses in quad precision, as fine as it goes.
  const TermValue boxed = InvertOrShare(sharedBoxed, plateau, a.tau, a.delayError, tolerance,
                                        logAbsoluteTarget, Precisions::DoubleOnly);
  if (ErrorInUnitsOf(boxed, best) < best.error) best = boxed;
  if (meets(best)) return best;
  // The error the difference may have (in the whole's units), and the share
  // of the whole each step response must then be known to.
  const double logWholeUnit = whole.exponent * Ln2;
  double logAllowed = logAbsoluteTarget - logWholeUnit;
  const TermValue plain = difference(whole, part);
  if (std::abs(plain.value) > 2 * plain.error)
    logAllowed = std::fmax(logAllowed, std::log(tolerance * std::abs(plain.value)));
  const double stepShare = 0.5 * std::exp(logAllowed - std::log(std::abs(whole.value)));
  if (stepShare >= FinestStepShare && stepShare < tolerance) {
    const TermValue fineWhole = InvertTerm(step, a.tau, 0.0, stepShare);
    const TermValue finePart =
        InvertTerm(step, afterEnd, partTime.error, stepShare,
                   std::log(stepShare * std::abs(fineWhole.value)) + fineWhole.exponent * Ln2);
    const TermValue fine = difference(fineWhole, finePart);
    if (ErrorInUnitsOf(fine, best) < best.error) best = fine;
    if (meets(best)) return best;
  }
  const TermValue boxedRaised = InvertTerm(plateau, a.tau, a.delayError, tolerance,
                                           logAbsoluteTarget, Precisions::RaisedOnly);
  if (ErrorInUnitsOf(boxedRaised, best) < best.error) best = boxedRaised;
  if (meets(best)) return best;
  const TermValue quad = difference(InvertTermInQuad(step, a.tau),
                                    InvertTermInQuad(step, afterEnd, partTime.error));
  return ErrorInUnitsOf(quad, best) < best.error ? quad : best;
}

double LogOf(double value, int exponent) {
  return value > 0 ? std::log(value) + exponent * Ln2 : -INFINITY;
}

// The log of a term's size at its time, only to order the terms: a shared
// contour's value where there is one (for an ended plateau, its own or the
// difference of its two step responses), else the closed form's, else the
// saddle-point estimate.  The closed form it evaluates is kept in a.
double EstimateLogSize(const ChainModel& model, ActiveTerm& a, const CurveWindowValues* shared,
                       int slot) {
  const double logCoefficient = a.term->logCoefficient;
  if (a.plateau > 0) {
    if (shared) {
      const SharedTermValue& boxed = shared->boxed[a.index][slot];
      if (boxed.available && boxed.value.value > 0)
        return LogOf(boxed.value.value, boxed.value.exponent) + logCoefficient;
      const SharedTermValue& whole = shared->atTau[a.index][slot];
      const SharedTermValue& part = shared->beforeEnd[a.index][slot];
      if (whole.available && part.available) {
        const double difference =
            whole.value.value -
            TimesPowerOfTwo(part.value.value, part.value.exponent - whole.value.exponent);
        if (difference > 0) return LogOf(difference, whole.value.exponent) + logCoefficient;
      }
    }
  } else {
    if (shared) {
      const SharedTermValue& known = shared->atTau[a.index][slot];
      if (known.available && known.value.value > 0)
        return LogOf(known.value.value, known.value.exponent) + logCoefficient;
    }
  }
  const TermKernel kernel{model.legs, model.legCount, a.poles, a.poleCount, a.plateau};
  const ClosedFormValue closed = EvaluateClosedForm(kernel, a.tau);
  a.closedKnown = true;
  a.closed = closed;
  if (closed.available) return LogOf(closed.value, closed.exponent) + logCoefficient;
  if (a.plateau > 0) {
    const StepKernel step(model, a);
    const ClosedFormValue whole = EvaluateClosedForm(step.kernel, a.tau);
    if (whole.available) {
      const ClosedFormValue part =
          EvaluateClosedForm(step.kernel, TimeAfter(a.tau, a.plateau, a.plateauLow, 0.0).tau);
      const double difference =
          whole.value - TimesPowerOfTwo(part.value, part.exponent - whole.exponent);
      if (difference > 0) return LogOf(difference, whole.exponent) + logCoefficient;
    }
  }
  return std::isfinite(RightmostSingularity(kernel))
             ? FindSaddlePoint(kernel, a.tau).logValue + logCoefficient
             : logCoefficient;
}

}  // namespace

ChainValue EvaluateChain(const ChainModel& model, double time, double tolerance,
                         const CurveWindowValues* shared, int slot) {
  WorkBudget budget(VELK_VALUE_WORK_BUDGET);
  return EvaluateChain(model, time, tolerance, budget, shared, slot);
}

ChainValue EvaluateChain(const ChainModel& model, double time, double tolerance,
                         WorkBudget& budget, const CurveWindowValues* shared, int slot) {
  ActiveTerm active[MaxSourceTerms];
  int activeCount = 0;
  for (int i = 0; i < model.termCount; ++i) {
    const SourceTerm& term = model.terms[i];
    const TimeAfterDelay after = TermTime(term, time);
    const double tau = after.tau;
    if (!(tau > 0)) continue;  // nothing is released before the start
    ActiveTerm& a = active[activeCount++];
    a.term = &term;
    a.index = i;
    a.tau = tau;
    a.poleCount = term.poleCount;
    for (int j = 0; j < term.poleCount; ++j) a.poles[j] = term.poles[j];
    // A plateau's delay is its start time, given; its computed width (the
    // depletion time's rounding) matters only once the plateau has ended.
    a.time = after;
    a.plateau = term.plateauWidth;
    a.plateauLow = term.plateauWidthLow;
    a.widthError = term.delayError;
    a.delayError = a.plateau > 0 ? term.delayError + std::abs(term.plateauWidthLow) : after.error;
    if (a.plateau > 0 && tau <= a.plateau) {
      a.poles[a.poleCount++] = 0.0;
      a.plateau = 0;
      a.plateauLow = 0;
      a.widthError = 0;
      a.delayError = 0;
    }
    a.logSize = 0;
    a.closedKnown = false;
  }
  // With several terms, the largest first (by a shared contour's value where
  // there is one, else by the closed form's, else by the saddle-point
  // estimate), so that the others need only be known to a share of its
  // tolerance.
  if (activeCount > 1) {
    for (int i = 0; i < activeCount; ++i) {
      ActiveTerm& a = active[i];
      a.logSize = EstimateLogSize(model, a, shared, slot);
    }
    for (int i = 1; i < activeCount; ++i)
      for (int j = i; j > 0 && active[j].logSize > active[j - 1].logSize; --j)
        std::swap(active[j], active[j - 1]);
  }
  double coefficientError = 0;
  for (int i = 0; i < activeCount; ++i)
    coefficientError = std::fmax(coefficientError, active[i].term->coefficientError);
  const double termTolerance = TermTolerance(tolerance, coefficientError);
  // Every term need only be known to its share of the tolerance times the
  // underflow limit, absolutely (times the divisors, in the term's units): a
  // chain value below the limit is then 0 within it, and one above it within
  // its tolerance.  A front far ahead of its arrival (a value of 1e-5000) is
  // not worked out digit by digit only to be reported as 0.  The limit joins
  // as its log: the share times the limit is subnormal, whose arithmetic is
  // both slow and short of precision.
  const double logUnderflowShare =
      activeCount == 0 ? NoAbsoluteTarget
                       : std::log(LaterTermShare * termTolerance / activeCount) + LogUnderflowLimit +
                             model.logDivisor;
  // The sum in units of 2^exponent, that of the first (largest) term, and
  // brought to a double only at the end, after the divisors.
  double value = 0, error = 0;
  int exponent = 0;
  for (int i = 0; i < activeCount; ++i) {
    const ActiveTerm& a = active[i];
    const TermKernel kernel{model.legs, model.legCount, a.poles, a.poleCount, a.plateau, &budget};
    const BinaryScaled coefficient = a.term->coefficient;
    const double logAbsoluteTarget =
        coefficient.mantissa == 0
            ? NoAbsoluteTarget
            : std::fmax(i == 0 ? NoAbsoluteTarget
                               : std::log(LaterTermShare * termTolerance * std::abs(value)) +
                                     exponent * Ln2 - a.term->logCoefficient,
                        logUnderflowShare - a.term->logCoefficient);
    const SharedTermValue* atTau = shared ? &shared->atTau[a.index][slot] : nullptr;
    const SharedTermValue* beforeEnd = shared ? &shared->beforeEnd[a.index][slot] : nullptr;
    const SharedTermValue* boxed = shared ? &shared->boxed[a.index][slot] : nullptr;
    const TermValue inverse =
        a.plateau > 0 ? InvertEndedPlateau(model, a, termTolerance, logAbsoluteTarget, atTau,
                                           beforeEnd, boxed, &budget)
                      : InvertOrShare(atTau, kernel, a.tau, a.delayError, termTolerance,
                                      logAbsoluteTarget, Precisions::All, &a.time);
    if (i == 0) exponent = coefficient.exponent + inverse.exponent;
    const int shift = coefficient.exponent + inverse.exponent - exponent;
    const double scaled = TimesPowerOfTwo(coefficient.mantissa * inverse.value, shift);
    value += scaled;
    error += TimesPowerOfTwo(coefficient.mantissa * inverse.error, shift) +
             std::abs(scaled) * a.term->coefficientError;
  }
  value /= model.divisor.mantissa;
  error = error / model.divisor.mantissa + ChainSumRounding * std::abs(value);
  exponent -= model.divisor.exponent;
  if (value < 0) {  // rounding noise about a true value of 0 or above
    error = std::fmax(error, -value);
    value = 0;
  }
  value = TimesPowerOfTwo(value, exponent);
  error = TimesPowerOfTwo(error, exponent);
  if (value < UnderflowLimit) {
    // Below the underflow limit: 0, with an error that bounds the truth
    // (every active term is positive, so the truth is above 0 even where
    // its size is below the smallest double, and even where a term's sum,
    // formed in the units of its absolute target, came to 0).
    const double least = activeCount > 0 ? std::numeric_limits<double>::denorm_min() : 0.0;
    error = std::fmax(error + value, least);
    value = 0;
  }
  return ChainValue{value, error};
}

bool WithinTolerance(const ChainValue& result, double tolerance) {
  if (result.value == 0) return result.error <= UnderflowLimit;
  return result.error <= tolerance * result.value;
}

}  // namespace velk::accurate
