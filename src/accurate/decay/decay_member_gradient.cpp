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
// Every member is taken from the same evaluations of each changed chain (at
// one time, on the members' shared parabolas, decay/member_window.h), only
// those the parameter reaches (a member's constants reach it and the
// members after it); each member keeps its own step cuts.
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
// difference divides their errors by the step.
constexpr double DifferenceTolerance = 1e-13;
// The step as a fraction of the parameter's scale.
constexpr double DifferenceStep = 1e-3;
// A difference whose truncation estimate exceeds this share of its value
// (and its rounding) is taken again with a step StepCut times smaller, at
// most StepCuts times.
constexpr double TruncationAim = 1e-9;
constexpr double StepCut = 8;
constexpr int StepCuts = 2;

// Per member: a derivative's value, truncation and rounding.
struct Difference {
  double value[MaxDecayMembers], truncation[MaxDecayMembers], rounding[MaxDecayMembers];
};

// Every member's outflow at x (ValueAt: void(double x, ChainValue* out)),
// the members of `members` only.
template <class ValueAt>
void Central(ValueAt& f, unsigned members, double base, double h, Difference* d) {
  ChainValue up[MaxDecayMembers], down[MaxDecayMembers], up2[MaxDecayMembers], down2[MaxDecayMembers];
  f(base + h, up);
  f(base - h, down);
  f(base + 2 * h, up2);
  f(base - 2 * h, down2);
  for (int n = 0; n < MaxDecayMembers; ++n) {
    if (!(members & (1u << n))) continue;
    const double fine = (up[n].value - down[n].value) / (2 * h);
    const double coarse = (up2[n].value - down2[n].value) / (4 * h);
    d->value[n] = (4 * fine - coarse) / 3;
    d->truncation[n] = std::abs(fine - coarse) / 3;
    d->rounding[n] = 2 * ((up[n].error + down[n].error) / (2 * h) + (up2[n].error + down2[n].error) / (4 * h));
  }
}

// Forward from base: f'(0) = (-25 f0 + 48 f1 - 36 f2 + 16 f3 - 3 f4)/(12 h),
// against the three-point (-3 f0 + 4 f1 - f2)/(2 h).
template <class ValueAt>
void Forward(ValueAt& f, unsigned members, double base, double h, Difference* d) {
  ChainValue v[5][MaxDecayMembers];
  for (int i = 0; i < 5; ++i) f(base + i * h, v[i]);
  for (int n = 0; n < MaxDecayMembers; ++n) {
    if (!(members & (1u << n))) continue;
    double f_[5], e[5];
    for (int i = 0; i < 5; ++i) f_[i] = v[i][n].value, e[i] = v[i][n].error;
    const double fourth = (-25 * f_[0] + 48 * f_[1] - 36 * f_[2] + 16 * f_[3] - 3 * f_[4]) / (12 * h);
    const double second = (-3 * f_[0] + 4 * f_[1] - f_[2]) / (2 * h);
    d->value[n] = fourth;
    d->truncation[n] = std::abs(fourth - second);
    d->rounding[n] = 2 * (25 * e[0] + 48 * e[1] + 36 * e[2] + 16 * e[3] + 3 * e[4]) / (12 * h);
  }
}

// Each member's best difference over the step cuts: a member stops cutting
// where its truncation no longer dominates, the others go on.
template <class ValueAt>
void Differentiate(ValueAt f, unsigned members, double base, double step, double lowerBound,
                   Sensitivity* out) {
  for (int n = 0; n < MaxDecayMembers; ++n) out[n] = Sensitivity{0.0, INFINITY};
  unsigned open = members;
  double h = step;
  for (int cut = 0; cut <= StepCuts && open; ++cut, h /= StepCut) {
    const bool oneSided = base - 2 * h < lowerBound;
    Difference d;
    if (oneSided) Forward(f, open, base, h, &d); else Central(f, open, base, h, &d);
    for (int n = 0; n < MaxDecayMembers; ++n) {
      if (!(open & (1u << n))) continue;
      const double error = d.truncation[n] + d.rounding[n];
      if (error < out[n].error) out[n] = Sensitivity{d.value[n], error};
      if (!(d.truncation[n] > d.rounding[n] && d.truncation[n] > TruncationAim * std::abs(d.value[n])))
        open &= ~(1u << n);
    }
  }
}

// The relative width of the steepest leg's front, at most 1.
double FrontWidth(const DecayChain& chain) {
  double width = 1;
  for (int l = 0; l < chain.legCount; ++l)
    width = std::fmin(width, std::sqrt(2 * chain.legs[l].dispersivity / chain.legs[l].length));
  return width;
}

// Members from first on.
unsigned From(const DecayChain& chain, int first) {
  return ((1u << chain.memberCount) - 1) & ~((1u << first) - 1);
}

}  // namespace

void EvaluateDecayMemberGradients(const DecayChain& chain, const double* pathList, int length,
                                  double time, double tolerance, const ChainValue* values,
                                  double* gradient, double* gradientErrors, int64_t rowStride,
                                  double* timeDerivative, double* timeDerivativeError,
                                  int64_t slopeStride) {
  const int members = chain.memberCount;
  for (int n = 0; n < members; ++n) {
    for (int e = 0; e < length; ++e) gradient[n * rowStride + e] = gradientErrors[n * rowStride + e] = 0;
    timeDerivative[n * slopeStride] = timeDerivativeError[n * slopeStride] = 0;
  }
  const double tau = time - chain.startTime;
  // At and before the start the outflow is 0 about every parameter.
  if (!(tau > 0)) return;

  // Member n's derivative by element.
  auto set = [&](int n, int element, const Sensitivity& s) {
    gradient[n * rowStride + element] = s.value;
    gradientErrors[n * rowStride + element] = s.error + 2 * DBL_EPSILON * std::abs(s.value);
  };
  auto setAll = [&](unsigned which, int element, const Sensitivity* s) {
    for (int n = 0; n < members; ++n)
      if (which & (1u << n)) set(n, element, s[n]);
  };
  // Every member's outflow of a changed chain at this time, to the
  // tolerance asked.
  auto outflowsOf = [&](DecayChain changed, unsigned which, double asked, ChainValue* out) {
    DeriveDecayChainConstants(&changed);
    EvaluateDecayCurve(changed, &time, 1, asked, out, which);
  };
  auto linear = [&](const DecayChain& changed, unsigned which, int element) {
    ChainValue v[MaxDecayMembers];
    outflowsOf(changed, which, tolerance, v);
    for (int n = 0; n < members; ++n)
      if (which & (1u << n)) set(n, element, Sensitivity{v[n].value, v[n].error});
  };
  const double differenceTolerance = std::fmin(tolerance, DifferenceTolerance);
  // d outflow/d p by differences, change(chain, x) setting p to x.
  auto differentiate = [&](unsigned which, int element, double base, double step, double lowerBound,
                           auto change) {
    auto at = [&](double x, ChainValue* out) {
      DecayChain changed = chain;
      change(changed, x);
      outflowsOf(changed, which, differenceTolerance, out);
    };
    Sensitivity s[MaxDecayMembers];
    Differentiate(at, which, base, step, lowerBound, s);
    setAll(which, element, s);
  };

  const double front = FrontWidth(chain);
  const double timeStep = DifferenceStep * front * tau;
  auto memberElement = [](int n, int constant) {
    return source::FirstMember + source::MemberStride * n + constant;
  };
  const unsigned every = From(chain, 0);

  // Linear: the amplitude, the inventories, the branching fractions.
  if (chain.amplitude > 0) {
    for (int n = 0; n < members; ++n)
      set(n, source::Amplitude,
          Sensitivity{values[n].value / chain.amplitude, values[n].error / chain.amplitude});
  } else {
    DecayChain unit = chain;
    unit.amplitude = 1;
    linear(unit, every, source::Amplitude);
  }
  for (int i = 0; i < members; ++i) {
    DecayChain unit = chain;
    for (int n = 0; n < members; ++n) unit.members[n].inventory = n == i ? 1 : 0;
    linear(unit, From(chain, i), memberElement(i, source::MemberInventory));
  }
  for (int j = 0; j + 1 < members; ++j) {
    DecayChain through = chain;
    through.members[j].branching = 1;
    for (int n = j + 1; n < members; ++n) through.members[n].inventory = 0;
    linear(through, From(chain, j + 1), memberElement(j, source::MemberBranching));
  }

  // By differences: decay constants, release rates, the start.
  for (int j = 0; j < members; ++j) {
    const DecayMember& m = chain.members[j];
    differentiate(From(chain, j), memberElement(j, source::MemberDecay), m.decay,
                  DifferenceStep / time, 0.0,
                  [j](DecayChain& c, double x) { c.members[j].decay = x; });
    const double rateScale = m.rate > 0 ? std::fmin(m.rate, 1 / tau) : 1 / tau;
    differentiate(From(chain, j), memberElement(j, source::MemberRate), m.rate,
                  DifferenceStep * rateScale, 0.0,
                  [j](DecayChain& c, double x) { c.members[j].rate = x; });
  }
  differentiate(every, source::StartTime, chain.startTime, timeStep, 0.0,
                [](DecayChain& c, double x) { c.startTime = x; });

  // The legs.
  for (int l = 0; l < chain.legCount; ++l) {
    const DecayLeg& leg = chain.legs[l];
    const double fraction = DifferenceStep * front;
    differentiate(every, leg.recordStart + decay_leg::Velocity, leg.velocity,
                  fraction * leg.velocity, 0.0,
                  [l](DecayChain& c, double x) { c.legs[l].velocity = x; });
    differentiate(every, leg.recordStart + decay_leg::Dispersivity, leg.dispersivity,
                  fraction * leg.dispersivity, 0.0,
                  [l](DecayChain& c, double x) { c.legs[l].dispersivity = x; });
    differentiate(every, leg.recordStart + decay_leg::Length, leg.length, fraction * leg.length,
                  0.0, [l](DecayChain& c, double x) { c.legs[l].length = x; });
    for (int j = 0; j < members; ++j)
      differentiate(From(chain, j), leg.recordStart + decay_leg::FirstRetardation + j,
                    leg.retardation[j], fraction * leg.retardation[j], 0.0,
                    [l, j](DecayChain& c, double x) { c.legs[l].retardation[j] = x; });
  }

  // Divisors: every record after the source that is no leg.
  WalkRecordsWithin(PathListView{pathList, length}, [&](int32_t start) {
    if (start > 0 && pathList[start + KindElement] != decay_leg::KindCode) {
      const double d = pathList[start + record_layout::divisor::Divisor];
      for (int n = 0; n < members; ++n)
        set(n, start + record_layout::divisor::Divisor,
            Sensitivity{-values[n].value / d, values[n].error / d});
    }
    return true;
  });

  // Time, which stays after the start (2 h < tau).
  auto at = [&](double t, ChainValue* out) {
    EvaluateDecayCurve(chain, &t, 1, differenceTolerance, out);
  };
  Sensitivity slope[MaxDecayMembers];
  Differentiate(at, every, time, timeStep, -INFINITY, slope);
  for (int n = 0; n < members; ++n) {
    timeDerivative[n * slopeStride] = slope[n].value;
    timeDerivativeError[n * slopeStride] = slope[n].error + 2 * DBL_EPSILON * std::abs(slope[n].value);
  }
}

}  // namespace velk::accurate
