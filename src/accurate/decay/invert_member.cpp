// Method: the parabolic contour of contour/contour_plan.h, planned on the
// member's own transform.  On the real axis right of every singularity the
// transform F is that of a non-negative outflow, so phi(x) = x tau + log F(x)
// is convex with one minimum, the saddle point x*; it is found by bisection
// of phi' (a central difference of log F, which the plan needs only
// roughly) in log(x - focus), the focus being the member's rightmost
// singularity: a release pole -(lambda_j + k_j) or a leg's branch point
// -lambda_j - v/(4 alpha R_j) of a member j up the chain
// (decay/member_analysis.cpp finds both).  The parabola
// crosses at x* with the step its Gaussian and each singular point allow,
// and the sum runs until its terms fall quiet.  Error estimates as for a
// single substance (contour/contour_sum.h): the rule at 2h against the rule
// at h, scaled by the modelled error ratio; the tail; the rounding, here
// each node's error bound from the transforms.  When rounding is what
// misses, double-double, then quad precision.
//
// Work budget: a plan is charged its evaluations of log F, and a sum its
// nodes, each at the counted cost of the transforms at the contour's
// crossing (member_transforms.h) times the precision's factor; a sum takes
// no more nodes than the budget left pays for, and one it stopped before
// its tail fell quiet knows nothing of the rest (its truncation is
// unbounded).  Once the budget cannot pay a node or a plan no further
// contour is tried.
#include "decay/invert_member.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "decay/member_analysis.h"
#include "decay/member_transforms.h"
#include "numeric/working_precision.h"

namespace velk::accurate {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int MaxRefinements = 3;
// Tolerance asked of the double-double and quad contours.
constexpr double RaisedTolerance = 1e-20;
// What a member's node costs in double-double and in quad precision over
// double (measured on the reference chains: 24-28 and 120-130 times; every
// precision's node is scalar, so these are not the vector sum's factors).
constexpr double DoubleDoubleNodeFactor = 26;
constexpr double QuadNodeFactor = 130;

template <class Real>
double NodeFactor() {
  return std::is_same_v<Real, double> ? 1.0 : std::is_same_v<Real, DoubleDouble> ? DoubleDoubleNodeFactor
                                                                                 : QuadNodeFactor;
}

struct MemberPlan {
  double focus, scale, step, logScale;
  // The modelled error of the rule at the step, relative to the value's
  // size exp(logScale), and its ratio to the rule's at twice the step.
  double modelledFine, errorRatio;
  int minimumNodes;
  bool zero;  // the member's outflow is 0 at every time
  bool available;
  double nodeWork;  // the transforms' work at the crossing in double precision, in units
  double planWork;  // the planning's, in units
};

// The plan of the candidate focus that needs the rank-th fewest nodes
// (rank 0: the fewest); `available` false when there are fewer candidates.
MemberPlan PlanMember(const DecayChain& chain, int member, double tau, double tolerance,
                      int refinement, int rank) {
  Singularity singular[MaxMemberSingularities];
  const int singularCount = Singularities(chain, member, singular);
  MemberPlan plan{};
  const MemberSaddle found = FindMemberSaddle(chain, member, tau, singular, singularCount);
  // Evaluations of log F, each charged as a node in double precision.
  int evaluations = found.evaluations;
  auto nodeWorkAt = [&](double x) {
    MemberTransforms<double> t;
    const int first = FirstFeeding(chain, member);
    EvaluateMemberTransforms<double>(chain, first, member - first + 1, Complex<double>{x, 0.0}, &t);
    return t.work;
  };
  if (found.zero) {  // nothing released reaches this member
    plan.zero = plan.available = true;
    plan.planWork = evaluations * nodeWorkAt(found.focus + 1 / tau);
    return plan;
  }
  const double focus = found.focus;
  const double unit = 1 / tau;
  auto phi = [&](double x) {
    ++evaluations;
    return x * tau + LogTransform(chain, member, x);
  };
  auto slope = [&](double offset) {
    const double h = MemberSlopeStep * offset;
    return (phi(focus + offset + h) - phi(focus + offset - h)) / (2 * h);
  };
  const double saddle = found.saddle;
  const double logValue = found.logValue;

  const double logTolerance = -std::log(tolerance) + MemberLogSafety;
  // The singular points' sizes, the same for every focus.  A pole's size is
  // its residue, read off just right of it.
  double logSize[MaxMemberSingularities];
  for (int i = 0; i < singularCount; ++i) {
    const double offset = 1e-6 * std::fmax(std::abs(singular[i].x), unit);
    ++evaluations;
    double size = singular[i].x * tau + LogTransform(chain, member, singular[i].x + offset);
    if (singular[i].pole) size += std::log(offset);
    logSize[i] = std::isfinite(size) ? size : logValue;
  }
  // Candidate foci: the rightmost singularity and every branch point left
  // of it (about its own branch point a leg's square root is linear in u, so
  // a steep leg's transfer function is then a Gaussian along the parabola);
  // the one that needs the fewest nodes is taken.
  MemberPlan candidates[MaxMemberSingularities + 1];
  double candidateNodes[MaxMemberSingularities + 1];
  int candidateCount = 0;
  for (int c = -1; c < singularCount; ++c) {
    if (c >= 0 && (singular[c].pole || !(singular[c].x < focus))) continue;
    bool seen = false;
    for (int d = 0; d < candidateCount; ++d) seen = seen || candidates[d].focus == singular[c].x;
    if (c >= 0 && seen) continue;
    const double candidate = c < 0 ? focus : singular[c].x;
    const double scale = std::fmax(saddle - candidate, MemberMinimumDamping * unit);
    const double crossing = candidate + scale;
    const double offset = crossing - focus;
    const double crossingSlope = slope(offset);
    const double hc = MemberSlopeStep * offset;
    const double crossingCurvature =
        std::fmax((phi(crossing + hc) - 2 * phi(crossing) + phi(crossing - hc)) / (hc * hc), 0.0);
    const double beta =
        std::fmax(scale * crossingSlope + 2 * scale * scale * crossingCurvature, 1e-300);
    const double shift = std::fmax(0.0, scale * crossingSlope / beta);
    double step = Pi / (beta * (shift + std::sqrt(shift * shift + logTolerance / beta)));
    // Each singular point at its distance a from the real u axis (1 left of
    // the focus, 1 - sqrt((x - focus)/d) right of it) bounds the step: the
    // rule's error from it is its size times exp(-2 pi a/h).
    double distance[MaxMemberSingularities], excess[MaxMemberSingularities];
    for (int i = 0; i < singularCount; ++i) {
      const bool linear = !singular[i].pole && singular[i].x == candidate;
      distance[i] = linear ? -1
                    : singular[i].x <= candidate ? 1.0
                                                 : 1.0 - std::sqrt((singular[i].x - candidate) / scale);
      excess[i] = std::fmax(0.0, logSize[i] - logValue);
      if (distance[i] > 0) step = std::fmin(step, 2 * Pi * distance[i] / (logTolerance + excess[i]));
    }
    step = std::ldexp(step, -refinement);
    auto modelError = [&](double hh) {
      double error = std::exp(-Pi * Pi / (beta * hh * hh) + 2 * Pi * shift / hh);
      for (int i = 0; i < singularCount; ++i)
        if (distance[i] > 0) error += std::exp(excess[i] - 2 * Pi * distance[i] / hh);
      return error;
    };
    const double coarse = modelError(2 * step);
    const double reach = std::sqrt((logTolerance + std::fmax(0.0, phi(crossing) - logValue)) /
                                   (scale * tau));
    const double nodes = std::ceil(reach / step);
    // A plan whose step or reach is no number (a transform beyond the
    // double range along the way) places no parabola.
    if (!(step > 0) || !(nodes >= 0)) continue;
    const double fine = modelError(step);
    plan.modelledFine = fine;
    plan.errorRatio = coarse > 0 ? std::fmin(1.0, fine / coarse) : 1.0;
    plan.focus = candidate;
    plan.scale = scale;
    plan.step = step;
    plan.logScale = logValue;
    plan.minimumNodes = nodes > MaxMemberNodes ? MaxMemberNodes : static_cast<int>(nodes);
    plan.zero = false;
    plan.available = true;
    // Kept in order of their node counts.
    int at = candidateCount++;
    for (; at > 0 && !(candidateNodes[at - 1] <= nodes); --at) {
      candidates[at] = candidates[at - 1];
      candidateNodes[at] = candidateNodes[at - 1];
    }
    candidates[at] = plan;
    candidateNodes[at] = nodes;
  }
  plan.available = false;
  if (rank < candidateCount) plan = candidates[rank];
  plan.nodeWork = nodeWorkAt(plan.focus + plan.scale);
  plan.planWork = evaluations * plan.nodeWork;
  return plan;
}

struct MemberSum {
  double value, discretisation, truncation, rounding;
};

template <class Real>
MemberSum SumMember(const DecayChain& chain, int member, double tauValue, const MemberPlan& plan,
                    double tolerance, WorkBudget& budget) {
  using std::abs;
  using std::exp;
  const Real tau(tauValue), focus(plan.focus), scale(plan.scale), step(plan.step);
  const Real logScale(plan.logScale);
  const int first = FirstFeeding(chain, member);
  using std::log;
  const double epsilon = static_cast<double>(std::numeric_limits<Real>::epsilon());
  Real evenSum(0), oddSum(0);
  double magnitudeSum = 0, roundingSum = 0, lastTerms[MemberTailRun] = {};
  int quietRun = 0, k = 0;
  const double nodeCost = plan.nodeWork * NodeFactor<Real>();
  const double affordable = std::floor(budget.Left() / nodeCost);
  const int lastNode = affordable > MaxMemberNodes ? MaxMemberNodes
                       : affordable >= 1          ? static_cast<int>(affordable) - 1
                                                  : -1;
  bool quiet = false;
  for (; k <= lastNode; ++k) {
    const Real u = Real(k) * step;
    const Complex<Real> s{focus + scale * (Real(1) - u * u), Real(2) * scale * u};
    MemberTransforms<Real> t;
    EvaluateMemberTransforms<Real>(chain, first, member - first + 1, s, &t);
    const Complex<Real> value = t.values[member - first];
    const double valueError = t.errors[member - first];
    // The value's size joins the exponent before it is taken, so that a
    // large factor exp(exponent) and a tiny value neither overflow nor
    // underflow apart.
    const Real size = Modulus(value);
    const Complex<Real> weight = k == 0 ? Complex<Real>{Real(0.5), Real(0)} : Complex<Real>{Real(1), u};
    Complex<Real> term{Real(0), Real(0)};
    // The value's own error, carried by the same factor.
    double carriedError = 0;
    if (size > Real(0)) {
      const Complex<Real> exponent =
          Complex<Real>{s.re * tau - logScale + log(size), s.im * tau} + t.exponent;
      term = Exp(exponent) * weight * Complex<Real>{value.re / size, value.im / size};
      carriedError = static_cast<double>(SizeBound(term)) * (valueError / static_cast<double>(size));
    } else if (valueError > 0) {
      carriedError = std::exp(static_cast<double>(s.re * tau - logScale + t.exponent.re) +
                              std::log(valueError)) *
                     static_cast<double>(SizeBound(weight));
    }
    if (k % 2 == 0) evenSum += term.re; else oddSum += term.re;
    const double termSize = static_cast<double>(SizeBound(term));
    const double exponentSize = static_cast<double>(Real(2) * SizeBound(s) * tau + abs(logScale)) +
                                t.exponentSize;
    magnitudeSum += termSize;
    roundingSum += termSize * epsilon * (8 + exponentSize) + carriedError;
    lastTerms[k % MemberTailRun] = termSize;
    if (k >= plan.minimumNodes) {
      const double total = std::abs(static_cast<double>(evenSum + oddSum));
      quietRun = termSize <= tolerance * MemberTailFraction * total || termSize == 0 ? quietRun + 1 : 0;
      if (quietRun >= MemberTailRun) {
        quiet = true;
        break;
      }
    }
  }
  budget.ChargeUnits(nodeCost * (quiet ? k + 1 : k));
  const Real weight = Real(2) * step * scale / PiIn<Real>();
  const Real magnitude = exp(logScale);
  const Real fine = weight * (evenSum + oddSum) * magnitude;
  const Real coarse = Real(2) * weight * evenSum * magnitude;
  const double outer = static_cast<double>(weight * magnitude);
  const double tail = MemberTail(lastTerms, k);
  MemberSum result;
  result.value = static_cast<double>(fine);
  result.discretisation =
      MemberDiscretisation(static_cast<double>(abs(fine - coarse)), plan.errorRatio,
                           plan.modelledFine, static_cast<double>(magnitude));
  result.truncation = quiet                     ? outer * tail
                      : lastNode < MaxMemberNodes ? std::numeric_limits<double>::infinity()
                                                  : outer * magnitudeSum;
  result.rounding = outer * roundingSum;
  return result;
}

double Total(const MemberSum& r) { return r.discretisation + r.truncation + r.rounding; }

}  // namespace

// Foci tried in double precision before a higher one, where the rounding
// of one (a leg's factor growing along a parabola not focused on its branch
// point) is what misses.
constexpr int MaxFocusTries = 3;

MemberValue InvertMember(const DecayChain& chain, int member, double tau, double tolerance,
                         WorkBudget& budget) {
  MemberValue best{0.0, std::numeric_limits<double>::infinity()};
  auto meets = [&] { return best.error <= tolerance * std::abs(best.value); };
  const double target = tolerance * MemberTargetFraction;
  int bestRank = 0;
  // Every plan is charged.  The first is made whatever the budget (it says
  // whether the member flows at all), so a value may overrun its budget by
  // that plan; each later one only while the budget holds twice the
  // dearest so far.
  double dearestPlan = 0;
  bool planned = false;
  auto planWithin = [&](double aim, int refinement, int rank, MemberPlan* plan) {
    if (planned && budget.Left() < 2 * dearestPlan) return false;
    *plan = PlanMember(chain, member, tau, aim, refinement, rank);
    budget.ChargeUnits(plan->planWork);
    planned = true;
    dearestPlan = std::fmax(dearestPlan, plan->planWork);
    return true;
  };
  auto raised = [&](auto precision) {
    using Real = decltype(precision);
    const double aim = std::fmin(target, RaisedTolerance);
    for (int refinement = 0; refinement <= MaxRefinements; ++refinement) {
      MemberPlan plan;
      if (!planWithin(aim, refinement, bestRank, &plan)) return false;
      if (plan.zero) {
        best = MemberValue{0.0, 0.0};
        return true;
      }
      if (budget.Left() < plan.nodeWork * NodeFactor<Real>()) return false;
      const MemberSum sum = SumMember<Real>(chain, member, tau, plan, aim, budget);
      if (Total(sum) < best.error) best = MemberValue{sum.value, Total(sum)};
      if (meets()) return true;
    }
    return false;
  };
  for (int rank = 0; rank < MaxFocusTries; ++rank) {
    bool roundingMisses = false;
    for (int refinement = 0; refinement <= MaxRefinements; ++refinement) {
      MemberPlan plan;
      if (!planWithin(target, refinement, rank, &plan)) return best;
      if (plan.zero) return MemberValue{0.0, 0.0};
      if (!plan.available) break;
      if (budget.Left() < plan.nodeWork) return best;
      const MemberSum sum = SumMember<double>(chain, member, tau, plan, target, budget);
      if (Total(sum) < best.error) best = MemberValue{sum.value, Total(sum)}, bestRank = rank;
      if (meets()) return best;
      roundingMisses = sum.rounding > 0.5 * (sum.discretisation + sum.truncation);
      if (roundingMisses) break;
    }
    if (!roundingMisses) break;
  }
  if (raised(DoubleDouble(0))) return best;
  raised(Quad(0));
  return best;
}

}  // namespace velk::accurate
