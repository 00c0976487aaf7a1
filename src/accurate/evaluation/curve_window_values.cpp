// Method: for each source term, the window's times whose tau is positive are
// cut into groups spanning at most WindowSpan in tau; each group of at least
// MinimumWindowTimes times gets one shared contour (PlanWindow), halved
// while its plan is refused (or its ends' saddle points lie too far apart
// for any plan to pass, WindowCanPass); a time that no group takes is left
// to its own contour.  A term whose kernel has a closed form gets
// none (the closed form is cheaper).  A computed delay's rounding moves each
// value by its log-derivative in time times that rounding; the derivative is
// at most the larger saddle point of the group's ends.
#include "evaluation/curve_window_values.h"

#include <cfloat>
#include <cmath>

#include "closedform/term_closed_form.h"
#include "contour/saddle_point.h"
#include "contour/term_kernel.h"
#include "contour/window_sum.h"

namespace velk::accurate {
namespace {

// How many times a window may halve its step, as a single time's contour.
constexpr int MaxWindowRefinements = 3;

// The times [0, count) on one contour; values at the times it serves.
// While the rule's discretisation is what misses at some times, those times
// alone are summed again with the step halved (as a single time's contour
// is); the others keep their values.
void ServeGroup(const TermKernel& kernel, const WindowPlan& plan, const double* taus, int count,
                double delayError, double tolerance, SharedTermValue* out) {
  const double delaySensitivity = plan.contour.saddle * delayError;
  for (int i = 0; i < count; ++i) out[i] = SharedTermValue{false, TermValue{0.0, INFINITY}};
  WindowPlan refined = plan;
  // The times still to be summed: their taus and their places in out.
  double pending[MaxWindowTimes];
  int place[MaxWindowTimes];
  int pendingCount = count;
  for (int i = 0; i < count; ++i) {
    pending[i] = taus[i];
    place[i] = i;
  }
  for (int refinement = 0; refinement <= MaxWindowRefinements && pendingCount > 0; ++refinement) {
    ContourResult results[MaxWindowTimes];
    SumWindow(kernel, refined, pending, pendingCount, tolerance * ContourTargetFraction, results);
    int stillPending = 0;
    for (int i = 0; i < pendingCount; ++i) {
      const ContourResult& r = results[i];
      SharedTermValue& value = out[place[i]];
      const double error = r.discretisation + r.truncation + r.rounding +
                           std::abs(r.value) * delaySensitivity;
      if (!(std::isfinite(r.value) && std::isfinite(error)) || !(error < value.value.error)) continue;
      value = SharedTermValue{true, TermValue{r.value, error, 0.0, r.exponent}};
      if (error > tolerance * std::abs(r.value) && r.rounding < r.discretisation + r.truncation) {
        pending[stillPending] = pending[i];
        place[stillPending] = place[i];
        ++stillPending;
      }
    }
    pendingCount = stillPending;
    refined.contour.step *= 0.5;
    refined.contour.minimumNodes *= 2;
  }
}

// The kernel at each positive taus[i] (ascending), window by window
// (ForEachCurveWindow).
void ServeKernel(const TermKernel& kernel, const double* taus, int count, double delayError,
                 double tolerance, SharedTermValue* out) {
  for (int i = 0; i < count; ++i) out[i].available = false;
  int first = 0;
  while (first < count && !(taus[first] > 0)) ++first;
  if (count - first < MinimumWindowTimes) return;
  if (EvaluateClosedForm(kernel, taus[first]).available) return;
  ForEachCurveWindow(kernel, taus, first, count, tolerance * ContourTargetFraction,
                     [&](const WindowPlan& plan, int start, int times) {
                       ServeGroup(kernel, plan, taus + start, times, delayError, tolerance,
                                  out + start);
                     });
}

// Whether an ended plateau's two step responses, known to these values,
// give its value to the tolerance (as EvaluateChain takes them: the whole to
// its tolerance, the part to a share of the whole, their difference to the
// tolerance, or within logAbsoluteTarget), leaving its own kernel unneeded.
bool DifferenceSuffices(const SharedTermValue& whole, const SharedTermValue& part,
                        double termTolerance, double logAbsoluteTarget) {
  if (!whole.available || !part.available) return false;
  const TermValue& w = whole.value;
  const int shift = part.value.exponent - w.exponent;
  const double partError = TimesPowerOfTwo(part.value.error, shift);
  const double difference = w.value - TimesPowerOfTwo(part.value.value, shift);
  if (!(w.error <= termTolerance * std::abs(w.value) &&
        partError <= LaterTermShare * termTolerance * std::abs(w.value)))
    return false;
  const TermValue d{difference, w.error + partError + DBL_EPSILON * std::abs(difference), 0.0,
                    w.exponent};
  return MeetsTermTarget(d, termTolerance, logAbsoluteTarget);
}

// A plateau term: its step kernel at tau (the plateau's time, or the whole
// of an ended plateau) and at tau - width (the part before the end), by the
// closed form where there is one, else by shared contours; the plateau's
// own kernel only at the ended times where the difference of the two does
// not suffice (the tail long after the end, where they nearly cancel, and
// the other terms, logOthers with their coefficients, do not hide it).
void ServePlateau(const ChainModel& model, const SourceTerm& term, const double* taus, int count,
                  double tolerance, const double* logOthers, SharedTermValue* atTau,
                  SharedTermValue* beforeEnd, SharedTermValue* boxed) {
  double stepPoles[MaxPolesPerTerm + 1];
  for (int j = 0; j < term.poleCount; ++j) stepPoles[j] = term.poles[j];
  stepPoles[term.poleCount] = 0.0;
  const TermKernel step{model.legs, model.legCount, stepPoles, term.poleCount + 1, 0.0};
  const TermKernel plateau{model.legs, model.legCount, term.poles, term.poleCount,
                           term.plateauWidth};
  // The part's time and its error (the width's rounding).
  double afterEnd[MaxWindowTimes], afterEndError[MaxWindowTimes], largestAfterEndError = 0;
  for (int i = 0; i < count; ++i) {
    const TimeAfterDelay part = TimeAfter(taus[i], term.plateauWidth, term.plateauWidthLow,
                                          term.delayError);
    afterEnd[i] = part.tau;
    afterEndError[i] = part.error;
    if (part.tau > 0) largestAfterEndError = std::fmax(largestAfterEndError, part.error);
  }
  const double widthError = term.delayError + std::abs(term.plateauWidthLow);
  int ended = 0;
  while (ended < count && !(afterEnd[ended] > 0)) ++ended;
  for (int i = 0; i < count; ++i) boxed[i].available = false;
  // Where the plateau has a closed form (no legs, or one leg alone), it
  // serves every ended time.
  if (ended < count && EvaluateClosedForm(plateau, taus[ended]).available) {
    for (int i = 0; i < count; ++i) atTau[i].available = beforeEnd[i].available = false;
    return;
  }
  int first = 0;
  while (first < count && !(taus[first] > 0)) ++first;
  if (first < count && EvaluateClosedForm(step, taus[first]).available) {
    for (int i = 0; i < count; ++i) {
      atTau[i].available = i >= first;
      if (atTau[i].available) atTau[i].value = EvaluateClosedFormTerm(step, taus[i], 0.0).value;
      beforeEnd[i].available = i >= ended;
      if (beforeEnd[i].available)
        beforeEnd[i].value = EvaluateClosedFormTerm(step, afterEnd[i], afterEndError[i]).value;
    }
  } else {
    ServeKernel(step, taus, count, 0.0, tolerance, atTau);
    ServeKernel(step, afterEnd, count, largestAfterEndError, tolerance, beforeEnd);
  }
  // The tolerance EvaluateChain asks of the term, at most (the largest
  // coefficient rounding of any term).
  double coefficientError = 0;
  for (int j = 0; j < model.termCount; ++j)
    coefficientError = std::fmax(coefficientError, model.terms[j].coefficientError);
  const double termTolerance = TermTolerance(tolerance, coefficientError);
  double needing[MaxWindowTimes];
  int slots[MaxWindowTimes];
  int needed = 0;
  for (int i = ended; i < count; ++i)
    if (!DifferenceSuffices(atTau[i], beforeEnd[i], termTolerance,
                            std::log(LaterTermShare * termTolerance) + logOthers[i] -
                                term.logCoefficient)) {
      needing[needed] = taus[i];
      slots[needed++] = i;
    }
  SharedTermValue served[MaxWindowTimes];
  ServeKernel(plateau, needing, needed, widthError, tolerance, served);
  for (int j = 0; j < needed; ++j) boxed[slots[j]] = served[j];
}

}  // namespace

void PrepareWindowValues(const ChainModel& model, const double* times, int count,
                         double tolerance, CurveWindowValues* values) {
  // The terms without a plateau first: the largest of their values at each
  // time (with its coefficient, as a log) is what a plateau's part need be
  // known against.
  double logOthers[MaxWindowTimes];
  for (int i = 0; i < count; ++i) logOthers[i] = -INFINITY;
  for (int t = 0; t < model.termCount; ++t) {
    const SourceTerm& term = model.terms[t];
    if (term.plateauWidth > 0) continue;
    // Each time's tau with its error; the window's contours take the
    // largest.
    double taus[MaxWindowTimes], delayError = term.delayError;
    TimeAfterDelay exactTimes[MaxWindowTimes];
    for (int i = 0; i < count; ++i) {
      exactTimes[i] = TermTime(term, times[i]);
      taus[i] = exactTimes[i].tau;
      if (taus[i] > 0) delayError = std::fmax(delayError, exactTimes[i].error);
    }
    const TermKernel kernel{model.legs, model.legCount, term.poles, term.poleCount, 0.0};
    SharedTermValue* out = values->atTau[t];
    // Beside a plateau the closed form is taken here, once, for the terms'
    // order and the plateau's target; a term alone takes it where it is
    // evaluated.
    int first = 0;
    while (first < count && !(taus[first] > 0)) ++first;
    if (model.termCount > 1 && first < count && EvaluateClosedForm(kernel, taus[first]).available) {
      for (int i = 0; i < count; ++i) {
        out[i].available = i >= first;
        if (out[i].available)
          out[i].value =
              EvaluateClosedFormTerm(kernel, taus[i], exactTimes[i].error, &exactTimes[i]).value;
      }
    } else {
      ServeKernel(kernel, taus, count, delayError, tolerance, out);
    }
    for (int i = 0; i < count; ++i)
      if (out[i].available && out[i].value.value > 0)
        logOthers[i] = std::fmax(logOthers[i], std::log(std::abs(out[i].value.value)) +
                                                   out[i].value.exponent * Ln2 + term.logCoefficient);
  }
  for (int t = 0; t < model.termCount; ++t) {
    const SourceTerm& term = model.terms[t];
    if (!(term.plateauWidth > 0)) continue;
    double taus[MaxWindowTimes];
    for (int i = 0; i < count; ++i) taus[i] = TermTime(term, times[i]).tau;
    ServePlateau(model, term, taus, count, tolerance, logOthers, values->atTau[t],
                 values->beforeEnd[t], values->boxed[t]);
  }
}

}  // namespace velk::accurate
