#include "contour/curve_window.h"

#include <cmath>
#include <utility>

#include "contour/saddle_point.h"

namespace velk::accurate {
namespace {

// Candidate foci: the rightmost singularity and every leg's branch point.
constexpr int MaxFocusCandidates = MaxLegs + 1;
// Beyond this many nodes a window is no cheaper than its times alone.
constexpr double MaxWindowNodes = 4000;
constexpr double Pi = 3.14159265358979323846;

// How far the parabola's excess exceeds that of the saddle point itself
// (whose size estimate carries the Gaussian's width 1/sqrt(2 pi phi'')).
double ExtraExcess(const ParabolaSampling& sampling, const SaddlePoint& saddle) {
  return sampling.excess - 0.5 * std::log(2 * Pi * saddle.curvature);
}

}  // namespace

WindowPlan PlanWindow(const TermKernel& kernel, double tLow, const PlanningPoints& low, double tHigh,
                      const PlanningPoints& high, double tolerance) {
  WindowPlan plan{};
  plan.usable = false;
  const double rightmost = low.saddle.focus;
  if (!std::isfinite(rightmost)) return plan;

  double candidates[MaxFocusCandidates];
  int candidateCount = 0;
  candidates[candidateCount++] = rightmost;
  for (int l = 0; l < kernel.legCount; ++l)
    if (kernel.legs[l].branchPoint < rightmost) candidates[candidateCount++] = kernel.legs[l].branchPoint;

  // Every candidate's nodes first; the far excesses (several times the cost
  // of a sampling) only in the order of the nodes, until one passes: the
  // fewest nodes among the parabolas that pass every test, ties to the
  // earlier candidate.
  WindowPlan candidatePlans[MaxFocusCandidates];
  double candidateNodes[MaxFocusCandidates];
  double lowReach[MaxFocusCandidates], highReach[MaxFocusCandidates];
  int order[MaxFocusCandidates];
  int passing = 0;
  for (int c = 0; c < candidateCount; ++c) {
    const double focus = candidates[c];
    const double lowScale = std::fmax(low.saddle.location - focus, MinimumDamping / tLow);
    const double highScale = std::fmax(high.saddle.location - focus, MinimumDamping / tHigh);
    const double scale = std::sqrt(lowScale * highScale);
    const ParabolaSampling lowOwn =
        SampleParabola(kernel, tLow, low, focus, scale, tolerance, 0.0, 0, NoAbsoluteTarget, false);
    const ParabolaSampling highOwn =
        SampleParabola(kernel, tHigh, high, focus, scale, tolerance, 0.0, 0, NoAbsoluteTarget, false);
    if (ExtraExcess(lowOwn, low.saddle) > MaxWindowExcess ||
        ExtraExcess(highOwn, high.saddle) > MaxWindowExcess)
      continue;
    const double step = std::fmin(lowOwn.step, highOwn.step);
    // A parabola beyond the double range is no window (PlacesParabola).
    if (!std::isfinite(focus + scale) || !std::isfinite(step) || !(step > 0)) continue;
    // The reach does not depend on the step: the ends' own samplings give it.
    const double nodes = std::ceil(std::fmax(lowOwn.reach, highOwn.reach) / step);
    if (!(nodes >= 0 && nodes < MaxWindowNodes)) continue;  // a count not a number or negative too
    WindowPlan& candidate = candidatePlans[passing];
    candidate.usable = true;
    candidate.contour = ContourPlan{focus, scale, step, static_cast<int>(nodes), 0.0,
                                    std::fmax(std::abs(low.saddle.location), std::abs(high.saddle.location)),
                                    0.0, 0.0};
    candidateNodes[passing] = nodes;
    lowReach[passing] = lowOwn.reach;
    highReach[passing] = highOwn.reach;
    order[passing] = passing;
    for (int j = passing; j > 0 && candidateNodes[order[j]] < candidateNodes[order[j - 1]]; --j)
      std::swap(order[j], order[j - 1]);
    ++passing;
  }
  for (int i = 0; i < passing; ++i) {
    const int c = order[i];
    const ContourPlan& contour = candidatePlans[c].contour;
    if (FarExcess(kernel, tLow, contour.focus, contour.scale, lowReach[c], low.saddle) > MaxFarExcess ||
        FarExcess(kernel, tHigh, contour.focus, contour.scale, highReach[c], high.saddle) > MaxFarExcess)
      continue;
    plan = candidatePlans[c];
    // The ends' error models at the shared step, for the parabola taken.
    const ParabolaSampling lowAt =
        SampleParabola(kernel, tLow, low, contour.focus, contour.scale, tolerance, contour.step, 0);
    const ParabolaSampling highAt =
        SampleParabola(kernel, tHigh, high, contour.focus, contour.scale, tolerance, contour.step, 0);
    plan.contour.errorRatio = std::fmax(lowAt.errorRatio, highAt.errorRatio);
    // relative to the integrand at the crossing, each time's scale
    plan.contour.singularError = std::fmax(lowAt.singularError * std::exp(-lowAt.excess),
                                           highAt.singularError * std::exp(-highAt.excess));
    break;
  }
  if (plan.usable)
    plan.logKernelAtCrossing = EvaluatePhi(kernel, 0.0, plan.contour.focus + plan.contour.scale).value;
  return plan;
}

}  // namespace velk::accurate
