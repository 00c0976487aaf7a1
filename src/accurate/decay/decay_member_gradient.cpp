// Method.  The parameters a member's outflow depends on linearly are taken
// from accurate values of changed chains, with no difference formed:
//   the amplitude, d/da = value/a (the chain at a = 1 where a is 0);
//   an inventory M_i(0), d/dM_i = the outflow of the chain whose only
//   inventory at time 0 is 1 of member i (M(t0) = exp(-t0 Lambda) M(0) is
//   linear in M(0), and everything after it in M(t0));
//   a branching fraction f_j (j before the member): every way from an
//   inventory of member i <= j to this member passes the step j -> j+1
//   exactly once, in the ingrowth, the source or one leg, and is multiplied
//   by f_j there, while the inventories after j never meet it, so the
//   outflow is f_j A_j + B_j and d/df_j = A_j, the outflow of the chain with
//   f_j = 1 and no inventory after member j;
//   a divisor d, -value/d.
// The others -- decay constants, release rates, the start time, the legs'
// velocity, dispersivity, length and retardations, and time -- by central
// differences of accurate values with one Richardson step (steps h and 2h,
// their difference bounding the error), one-sided (five points, fourth
// order, the three-point rule bounding its error) at a constant's bound 0.
// The step is a thousandth of the parameter's scale: the time since the
// start for time and the start, 1/t for a decay constant (the members decay
// for at most t), the smaller of k and 1/(t - t0) for a release rate, the
// parameter itself for a leg's; those of time and of the legs are narrowed
// by the relative width of the steepest leg's front, sqrt(2 alpha/L).  Where
// the truncation still dominates the estimate the step is cut twice by 8.
// Only members up to this one are visited: it depends on no later member.
// The row (the value and every derivative) has the gradient's work budget
// (velk.h): the value takes one value's budget, as velk_evaluate_decay_chain
// gives it, and every further value a share of what is left, at most one
// value's; once it is spent the derivatives still to come are unknown
// (infinite errors).
#include "decay/decay_member_gradient.h"

#include <cfloat>
#include <cmath>

#include "chain/record_walk.h"
#include "contour/sensitivity_sum.h"
#include "decay/evaluate_decay_chain.h"
#include "decay/read_decay_chain.h"
#include "shared/path_list.h"
#include "shared/record_layout.h"

namespace velk::accurate {
namespace {

namespace source = velk::record_layout::decay_chain_source;
namespace decay_leg = velk::record_layout::decay_leg;

// Tolerance asked of the values that differences are taken of: a
// difference divides their errors by the step (a thousandth of the
// parameter's scale), so the derivative is known to about 1e-9 of the value
// over the parameter.  A finer one costs double-double on many chains (ten
// times the work, a ten-member row over its budget) for a digit the
// derivatives are not promised to.
constexpr double DifferenceTolerance = 1e-12;
// The step as a fraction of the parameter's scale.
constexpr double DifferenceStep = 1e-3;
// A difference whose truncation estimate exceeds this share of its value
// (and its rounding) is taken again with a step StepCut times smaller, at
// most StepCuts times.
constexpr double TruncationAim = 1e-9;
constexpr double StepCut = 8;
constexpr int StepCuts = 2;

struct Difference {
  double value, truncation, rounding;
};

// d f/dx at base, f(x, &error) giving a value and its absolute error.
template <class ValueAt>
Difference Central(ValueAt& f, double base, double h) {
  double e1, e2, e3, e4;
  const double up = f(base + h, &e1), down = f(base - h, &e2);
  const double up2 = f(base + 2 * h, &e3), down2 = f(base - 2 * h, &e4);
  const double fine = (up - down) / (2 * h), coarse = (up2 - down2) / (4 * h);
  return Difference{(4 * fine - coarse) / 3, std::abs(fine - coarse) / 3,
                    2 * ((e1 + e2) / (2 * h) + (e3 + e4) / (4 * h))};
}

// Forward from base: f'(0) = (-25 f0 + 48 f1 - 36 f2 + 16 f3 - 3 f4)/(12 h),
// against the three-point (-3 f0 + 4 f1 - f2)/(2 h).
template <class ValueAt>
Difference Forward(ValueAt& f, double base, double h) {
  double f_[5], e[5];
  for (int i = 0; i < 5; ++i) f_[i] = f(base + i * h, &e[i]);
  const double fourth = (-25 * f_[0] + 48 * f_[1] - 36 * f_[2] + 16 * f_[3] - 3 * f_[4]) / (12 * h);
  const double second = (-3 * f_[0] + 4 * f_[1] - f_[2]) / (2 * h);
  const double rounding = (25 * e[0] + 48 * e[1] + 36 * e[2] + 16 * e[3] + 3 * e[4]) / (12 * h);
  return Difference{fourth, std::abs(fourth - second), 2 * rounding};
}

template <class ValueAt>
Sensitivity Differentiate(ValueAt f, double base, double step, double lowerBound) {
  Sensitivity best{0.0, INFINITY};
  double h = step;
  for (int cut = 0; cut <= StepCuts; ++cut, h /= StepCut) {
    const bool oneSided = base - 2 * h < lowerBound;
    const Difference d = oneSided ? Forward(f, base, h) : Central(f, base, h);
    const double error = d.truncation + d.rounding;
    if (error < best.error) best = Sensitivity{d.value, error};
    if (!(d.truncation > d.rounding && d.truncation > TruncationAim * std::abs(d.value))) break;
  }
  return best;
}

// The relative width of the steepest leg's front, at most 1.
double FrontWidth(const DecayChain& chain) {
  double width = 1;
  for (int l = 0; l < chain.legCount; ++l)
    width = std::fmin(width, std::sqrt(2 * chain.legs[l].dispersivity / chain.legs[l].length));
  return width;
}

}  // namespace

ChainValue EvaluateDecayMemberGradient(const DecayChain& chain, const double* pathList, int length,
                                       int member, double time, double tolerance, double* gradient,
                                       double* gradientErrors, double* timeDerivative,
                                       double* timeDerivativeError) {
  for (int e = 0; e < length; ++e) gradient[e] = gradientErrors[e] = 0;
  *timeDerivative = *timeDerivativeError = 0;
  WorkBudget rowBudget(VELK_GRADIENT_WORK_BUDGET);
  // A value of (a changed) chain within a share of the row's budget.
  auto valueOf = [&](const DecayChain& c, double t, double asked) {
    if (!(rowBudget.Left() > 0)) return ChainValue{0.0, INFINITY};
    WorkBudget share = rowBudget.Share(VELK_VALUE_WORK_BUDGET);
    const ChainValue v = EvaluateDecayMember(c, member, t, asked, share);
    rowBudget.Charge(share);
    return v;
  };
  const ChainValue result = valueOf(chain, time, tolerance);
  const double tau = time - chain.startTime;
  // At and before the start the outflow is 0 about every parameter.
  if (!(tau > 0)) return result;

  auto set = [&](int element, const Sensitivity& s) {
    gradient[element] = s.value;
    gradientErrors[element] = s.error + 2 * DBL_EPSILON * std::abs(s.value);
  };
  // The outflow of a changed chain, to the tolerance asked.
  auto outflowOf = [&](DecayChain changed, double asked) {
    DeriveDecayChainConstants(&changed);
    const ChainValue v = valueOf(changed, time, asked);
    return Sensitivity{v.value, v.error};
  };
  const double differenceTolerance = std::fmin(tolerance, DifferenceTolerance);
  // d outflow/d p by differences, change(chain, x) setting p to x.
  auto differentiate = [&](double base, double step, double lowerBound, auto change) {
    auto at = [&](double x, double* error) {
      DecayChain changed = chain;
      change(changed, x);
      const Sensitivity v = outflowOf(changed, differenceTolerance);
      *error = v.error;
      return v.value;
    };
    return Differentiate(at, base, step, lowerBound);
  };

  const double front = FrontWidth(chain);
  const double timeStep = DifferenceStep * front * tau;
  auto memberElement = [](int n, int constant) {
    return source::FirstMember + source::MemberStride * n + constant;
  };

  // Linear: the amplitude, the inventories, the branching fractions.
  if (chain.amplitude > 0) {
    set(source::Amplitude, Sensitivity{result.value / chain.amplitude, result.error / chain.amplitude});
  } else {
    DecayChain unit = chain;
    unit.amplitude = 1;
    set(source::Amplitude, outflowOf(unit, tolerance));
  }
  for (int i = 0; i <= member; ++i) {
    DecayChain unit = chain;
    for (int n = 0; n < chain.memberCount; ++n) unit.members[n].inventory = n == i ? 1 : 0;
    set(memberElement(i, source::MemberInventory), outflowOf(unit, tolerance));
  }
  for (int j = 0; j < member; ++j) {
    DecayChain through = chain;
    through.members[j].branching = 1;
    for (int n = j + 1; n < chain.memberCount; ++n) through.members[n].inventory = 0;
    set(memberElement(j, source::MemberBranching), outflowOf(through, tolerance));
  }

  // By differences: decay constants, release rates, the start.
  for (int j = 0; j <= member; ++j) {
    const DecayMember& m = chain.members[j];
    set(memberElement(j, source::MemberDecay),
        differentiate(m.decay, DifferenceStep / time, 0.0,
                      [j](DecayChain& c, double x) { c.members[j].decay = x; }));
    const double rateScale = m.rate > 0 ? std::fmin(m.rate, 1 / tau) : 1 / tau;
    set(memberElement(j, source::MemberRate),
        differentiate(m.rate, DifferenceStep * rateScale, 0.0,
                      [j](DecayChain& c, double x) { c.members[j].rate = x; }));
  }
  set(source::StartTime, differentiate(chain.startTime, timeStep, 0.0,
                                       [](DecayChain& c, double x) { c.startTime = x; }));

  // The legs.
  for (int l = 0; l < chain.legCount; ++l) {
    const DecayLeg& leg = chain.legs[l];
    const double fraction = DifferenceStep * front;
    set(leg.recordStart + decay_leg::Velocity,
        differentiate(leg.velocity, fraction * leg.velocity, 0.0,
                      [l](DecayChain& c, double x) { c.legs[l].velocity = x; }));
    set(leg.recordStart + decay_leg::Dispersivity,
        differentiate(leg.dispersivity, fraction * leg.dispersivity, 0.0,
                      [l](DecayChain& c, double x) { c.legs[l].dispersivity = x; }));
    set(leg.recordStart + decay_leg::Length,
        differentiate(leg.length, fraction * leg.length, 0.0,
                      [l](DecayChain& c, double x) { c.legs[l].length = x; }));
    for (int j = 0; j <= member; ++j)
      set(leg.recordStart + decay_leg::FirstRetardation + j,
          differentiate(leg.retardation[j], fraction * leg.retardation[j], 0.0,
                        [l, j](DecayChain& c, double x) { c.legs[l].retardation[j] = x; }));
  }

  // Divisors: every record after the source that is no leg.
  WalkRecordsWithin(PathListView{pathList, length}, [&](int32_t start) {
    if (start > 0 && pathList[start + KindElement] != decay_leg::KindCode) {
      const double d = pathList[start + record_layout::divisor::Divisor];
      set(start + record_layout::divisor::Divisor, Sensitivity{-result.value / d, result.error / d});
    }
    return true;
  });

  // Time, which stays after the start (2 h < tau).
  auto at = [&](double t, double* error) {
    const ChainValue v = valueOf(chain, t, differenceTolerance);
    *error = v.error;
    return v.value;
  };
  const Sensitivity slope = Differentiate(at, time, timeStep, -INFINITY);
  *timeDerivative = slope.value;
  *timeDerivativeError = slope.error + 2 * DBL_EPSILON * std::abs(slope.value);
  return result;
}

}  // namespace velk::accurate
