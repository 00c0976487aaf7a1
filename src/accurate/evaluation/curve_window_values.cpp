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

#include <cmath>

#include "closedform/term_closed_form.h"
#include "contour/saddle_point.h"
#include "contour/term_kernel.h"
#include "contour/window_sum.h"

namespace velk::accurate {
namespace {

// Fewer times than this are cheaper each on its own contour.
constexpr int MinimumWindowTimes = 3;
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

// The kernel at each positive taus[i] (ascending): from each time on, the
// longest run within WindowSpan whose plan is not refused, halved while it
// is.
void ServeKernel(const TermKernel& kernel, const double* taus, int count, double delayError,
                 double tolerance, SharedTermValue* out) {
  for (int i = 0; i < count; ++i) out[i].available = false;
  int first = 0;
  while (first < count && !(taus[first] > 0)) ++first;
  if (count - first < MinimumWindowTimes) return;
  if (EvaluateClosedForm(kernel, taus[first]).available) return;
  const double target = tolerance * ContourTargetFraction;
  // Each time's saddle point is found once, however many windows try it.
  SaddlePoint saddles[MaxWindowTimes];
  bool found[MaxWindowTimes] = {};
  auto saddleAt = [&](int i) -> const SaddlePoint& {
    if (!found[i]) {
      saddles[i] = FindSaddlePoint(kernel, taus[i]);
      found[i] = true;
    }
    return saddles[i];
  };
  auto pointsAt = [&](int i) { return FindPlanningPoints(kernel, taus[i], saddleAt(i)); };
  while (count - first >= MinimumWindowTimes) {
    int last = first;
    while (last + 1 < count && taus[last + 1] <= WindowSpan * taus[first]) ++last;
    const PlanningPoints low = pointsAt(first);
    WindowPlan plan{};
    while (last - first + 1 >= MinimumWindowTimes) {
      plan = WindowCanPass(saddleAt(first), saddleAt(last))
                 ? PlanWindow(kernel, taus[first], low, taus[last], pointsAt(last), target)
                 : WindowPlan{};
      if (plan.usable) break;
      last = first + (last - first) / 2;
    }
    if (!plan.usable) {
      ++first;  // this time on its own contour
      continue;
    }
    ServeGroup(kernel, plan, taus + first, last - first + 1, delayError, tolerance, out + first);
    first = last + 1;
  }
}

}  // namespace

void PrepareWindowValues(const ChainModel& model, const double* times, int count,
                         double tolerance, CurveWindowValues* values) {
  for (int t = 0; t < model.termCount; ++t) {
    const SourceTerm& term = model.terms[t];
    double taus[MaxWindowTimes];
    for (int i = 0; i < count; ++i) taus[i] = times[i] - term.delay;
    if (term.plateauWidth > 0) {
      double stepPoles[MaxPolesPerTerm + 1];
      for (int j = 0; j < term.poleCount; ++j) stepPoles[j] = term.poles[j];
      stepPoles[term.poleCount] = 0.0;
      const TermKernel step{model.legs, model.legCount, stepPoles, term.poleCount + 1, 0.0};
      ServeKernel(step, taus, count, 0.0, tolerance, values->atTau[t]);
      // The plateau's own kernel serves the times after its end.
      double afterEnd[MaxWindowTimes];
      for (int i = 0; i < count; ++i) afterEnd[i] = taus[i] - term.plateauWidth;
      ServeKernel(step, afterEnd, count, term.delayError, tolerance, values->beforeEnd[t]);
      int ended = 0;
      while (ended < count && !(afterEnd[ended] > 0)) ++ended;
      for (int i = 0; i < ended; ++i) values->boxed[t][i].available = false;
      const TermKernel plateau{model.legs, model.legCount, term.poles, term.poleCount,
                               term.plateauWidth};
      ServeKernel(plateau, taus + ended, count - ended, term.delayError, tolerance,
                  values->boxed[t] + ended);
    } else {
      const TermKernel kernel{model.legs, model.legCount, term.poles, term.poleCount, 0.0};
      ServeKernel(kernel, taus, count, term.delayError, tolerance, values->atTau[t]);
    }
  }
}

}  // namespace velk::accurate
