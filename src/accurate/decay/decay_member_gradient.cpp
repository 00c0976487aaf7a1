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
// The rows of a block (every member's derivatives at its times) share
// their gradient work budgets (velk.h), members * count times
// VELK_GRADIENT_WORK_BUDGET: each value a difference is taken of has a
// share of what is left, at most one value's; once it is spent the
// derivatives still to come are unknown (infinite errors).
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
// over the parameter.  A finer one costs double-double on many chains (a
// steep ten-member chain's gradient 7 s against 2 s) for a digit the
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

// The derivatives of one parameter at each slot: a member at a time, slot
// n * count + i for member n at the i-th of count times.
constexpr int MaxSlots = MaxDecayMembers * DecayGradientTimes;

// A slot's derivative value, truncation and rounding.
struct Difference {
  double value, truncation, rounding;
};

// The slots' outflows at x (ValueAt: void(double x, ChainValue* out), out
// by slot), central differences of steps h and 2 h.
template <class ValueAt>
void Central(ValueAt& f, const bool* open, int slots, double base, double h, Difference* d) {
  ChainValue up[MaxSlots], down[MaxSlots], up2[MaxSlots], down2[MaxSlots];
  f(base + h, up);
  f(base - h, down);
  f(base + 2 * h, up2);
  f(base - 2 * h, down2);
  for (int k = 0; k < slots; ++k) {
    if (!open[k]) continue;
    const double fine = (up[k].value - down[k].value) / (2 * h);
    const double coarse = (up2[k].value - down2[k].value) / (4 * h);
    d[k].value = (4 * fine - coarse) / 3;
    d[k].truncation = std::abs(fine - coarse) / 3;
    d[k].rounding = 2 * ((up[k].error + down[k].error) / (2 * h) + (up2[k].error + down2[k].error) / (4 * h));
  }
}

// Forward from base: f'(0) = (-25 f0 + 48 f1 - 36 f2 + 16 f3 - 3 f4)/(12 h),
// against the three-point (-3 f0 + 4 f1 - f2)/(2 h).
template <class ValueAt>
void Forward(ValueAt& f, const bool* open, int slots, double base, double h, Difference* d) {
  ChainValue v[5][MaxSlots];
  for (int i = 0; i < 5; ++i) f(base + i * h, v[i]);
  for (int k = 0; k < slots; ++k) {
    if (!open[k]) continue;
    double f_[5], e[5];
    for (int i = 0; i < 5; ++i) f_[i] = v[i][k].value, e[i] = v[i][k].error;
    const double fourth = (-25 * f_[0] + 48 * f_[1] - 36 * f_[2] + 16 * f_[3] - 3 * f_[4]) / (12 * h);
    const double second = (-3 * f_[0] + 4 * f_[1] - f_[2]) / (2 * h);
    d[k].value = fourth;
    d[k].truncation = std::abs(fourth - second);
    d[k].rounding = 2 * (25 * e[0] + 48 * e[1] + 36 * e[2] + 16 * e[3] + 3 * e[4]) / (12 * h);
  }
}

// Each slot's best difference over the step cuts: a slot stops cutting
// where its truncation no longer dominates, the others go on.
template <class ValueAt>
void Differentiate(ValueAt f, const bool* wanted, int slots, double base, double step,
                   double lowerBound, Sensitivity* out) {
  bool open[MaxSlots];
  bool any = false;
  for (int k = 0; k < slots; ++k) {
    out[k] = Sensitivity{0.0, INFINITY};
    open[k] = wanted[k];
    any = any || open[k];
  }
  double h = step;
  for (int cut = 0; cut <= StepCuts && any; ++cut, h /= StepCut) {
    const bool oneSided = base - 2 * h < lowerBound;
    Difference d[MaxSlots];
    if (oneSided) Forward(f, open, slots, base, h, d); else Central(f, open, slots, base, h, d);
    any = false;
    for (int k = 0; k < slots; ++k) {
      if (!open[k]) continue;
      const double error = d[k].truncation + d[k].rounding;
      if (error < out[k].error) out[k] = Sensitivity{d[k].value, error};
      open[k] = d[k].truncation > d[k].rounding && d[k].truncation > TruncationAim * std::abs(d[k].value);
      any = any || open[k];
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
                                  const double* times, int count, double tolerance,
                                  const ChainValue* values, const DecayGradientRows& rows, double rowBudget) {
  const int members = chain.memberCount;
  const int slots = members * count;
  for (int n = 0; n < members; ++n)
    for (int i = 0; i < count; ++i) {
      for (int e = 0; e < length; ++e) rows.Gradient(n, i)[e] = rows.GradientError(n, i)[e] = 0;
      *rows.Slope(n, i) = *rows.SlopeError(n, i) = 0;
    }
  // At and before the start the outflow is 0 about every parameter.
  bool after[DecayGradientTimes];
  for (int i = 0; i < count; ++i) after[i] = times[i] - chain.startTime > 0;

  // Slot k's derivative (member k / count at time k % count) by element.
  auto set = [&](int k, int element, const Sensitivity& s) {
    const int n = k / count, i = k % count;
    rows.Gradient(n, i)[element] = s.value;
    rows.GradientError(n, i)[element] = s.error + 2 * DBL_EPSILON * std::abs(s.value);
  };
  auto wantedOf = [&](unsigned which, int onlyTime, bool* wanted) {
    for (int k = 0; k < slots; ++k)
      wanted[k] = (which & (1u << (k / count))) && after[k % count] &&
                  (onlyTime < 0 || k % count == onlyTime);
  };
  WorkBudget rowsBudget(static_cast<double>(members) * count * rowBudget);
  // A changed chain's curve within the rows' budget; once it is spent,
  // unknown.
  // The changed chains' saddle points, per time (the last slot for the
  // whole curve), where the next changed chain's searches start.
  double hints[DecayGradientTimes + 1][MaxDecayMembers] = {};
  // slot: the time's index for a curve of one time, DecayGradientTimes for
  // the whole curve.
  auto curveWithin = [&](const DecayChain& c, const double* ts, int n, double asked, ChainValue* out,
                         unsigned which, int slot) {
    if (rowsBudget.Left() > 0) {
      EvaluateDecayCurve(c, ts, n, asked, out, which, &rowsBudget, hints[slot]);
      return;
    }
    for (int m = 0; m < members; ++m)
      for (int i = 0; i < n; ++i)
        if (which & (1u << m)) out[m * n + i] = ChainValue{0.0, INFINITY};
  };
  // Every member's outflow of a changed chain at every time (or at one), to
  // the tolerance asked.
  auto outflowsOf = [&](DecayChain changed, unsigned which, int onlyTime, double asked,
                        ChainValue* out) {
    DeriveDecayChainConstants(&changed);
    if (onlyTime < 0) {
      curveWithin(changed, times, count, asked, out, which, DecayGradientTimes);
    } else {
      ChainValue one[MaxDecayMembers];
      curveWithin(changed, times + onlyTime, 1, asked, one, which, onlyTime);
      for (int n = 0; n < members; ++n)
        if (which & (1u << n)) out[n * count + onlyTime] = one[n];
    }
  };
  auto linear = [&](const DecayChain& changed, unsigned which, int element) {
    ChainValue v[MaxSlots];
    outflowsOf(changed, which, -1, tolerance, v);
    bool wanted[MaxSlots];
    wantedOf(which, -1, wanted);
    for (int k = 0; k < slots; ++k)
      if (wanted[k]) set(k, element, Sensitivity{v[k].value, v[k].error});
  };
  const double differenceTolerance = std::fmin(tolerance, DifferenceTolerance);
  // d outflow/d p by differences, change(chain, x) setting p to x: at every
  // time at once (onlyTime < 0; the step the same at every time) or at one.
  auto differentiate = [&](unsigned which, int onlyTime, int element, double base, double step,
                           double lowerBound, auto change) {
    auto at = [&](double x, ChainValue* out) {
      DecayChain changed = chain;
      change(changed, x);
      outflowsOf(changed, which, onlyTime, differenceTolerance, out);
    };
    bool wanted[MaxSlots];
    wantedOf(which, onlyTime, wanted);
    Sensitivity s[MaxSlots];
    Differentiate(at, wanted, slots, base, step, lowerBound, s);
    for (int k = 0; k < slots; ++k)
      if (wanted[k]) set(k, element, s[k]);
  };

  const double front = FrontWidth(chain);
  auto memberElement = [](int n, int constant) {
    return source::FirstMember + source::MemberStride * n + constant;
  };
  const unsigned every = From(chain, 0);

  // Linear: the amplitude, the inventories, the branching fractions.
  if (chain.amplitude > 0) {
    for (int k = 0; k < slots; ++k)
      if (after[k % count])
        set(k, source::Amplitude,
            Sensitivity{values[k].value / chain.amplitude, values[k].error / chain.amplitude});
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

  // By differences at each time (their steps depend on it): decay
  // constants, release rates, the start.
  for (int i = 0; i < count; ++i) {
    if (!after[i]) continue;
    const double time = times[i], tau = time - chain.startTime;
    for (int j = 0; j < members; ++j) {
      const DecayMember& m = chain.members[j];
      differentiate(From(chain, j), i, memberElement(j, source::MemberDecay), m.decay,
                    DifferenceStep / time, 0.0,
                    [j](DecayChain& c, double x) { c.members[j].decay = x; });
      const double rateScale = m.rate > 0 ? std::fmin(m.rate, 1 / tau) : 1 / tau;
      differentiate(From(chain, j), i, memberElement(j, source::MemberRate), m.rate,
                    DifferenceStep * rateScale, 0.0,
                    [j](DecayChain& c, double x) { c.members[j].rate = x; });
    }
    differentiate(every, i, source::StartTime, chain.startTime, DifferenceStep * front * tau, 0.0,
                  [](DecayChain& c, double x) { c.startTime = x; });
  }

  // The legs, at every time at once.
  for (int l = 0; l < chain.legCount; ++l) {
    const DecayLeg& leg = chain.legs[l];
    const double fraction = DifferenceStep * front;
    differentiate(every, -1, leg.recordStart + decay_leg::Velocity, leg.velocity,
                  fraction * leg.velocity, 0.0,
                  [l](DecayChain& c, double x) { c.legs[l].velocity = x; });
    differentiate(every, -1, leg.recordStart + decay_leg::Dispersivity, leg.dispersivity,
                  fraction * leg.dispersivity, 0.0,
                  [l](DecayChain& c, double x) { c.legs[l].dispersivity = x; });
    differentiate(every, -1, leg.recordStart + decay_leg::Length, leg.length,
                  fraction * leg.length, 0.0,
                  [l](DecayChain& c, double x) { c.legs[l].length = x; });
    for (int j = 0; j < members; ++j)
      differentiate(From(chain, j), -1, leg.recordStart + decay_leg::FirstRetardation + j,
                    leg.retardation[j], fraction * leg.retardation[j], 0.0,
                    [l, j](DecayChain& c, double x) { c.legs[l].retardation[j] = x; });
  }

  // Divisors: every record after the source that is no leg.
  WalkRecordsWithin(PathListView{pathList, length}, [&](int32_t start) {
    if (start > 0 && pathList[start + KindElement] != decay_leg::KindCode) {
      const double d = pathList[start + record_layout::divisor::Divisor];
      for (int k = 0; k < slots; ++k)
        if (after[k % count])
          set(k, start + record_layout::divisor::Divisor,
              Sensitivity{-values[k].value / d, values[k].error / d});
    }
    return true;
  });

  // Time, at each time (which stays after the start, 2 h < tau).
  for (int i = 0; i < count; ++i) {
    if (!after[i]) continue;
    const double time = times[i], timeStep = DifferenceStep * front * (time - chain.startTime);
    auto at = [&](double t, ChainValue* out) {
      ChainValue one[MaxDecayMembers];
      curveWithin(chain, &t, 1, differenceTolerance, one, ~0u, i);
      for (int n = 0; n < members; ++n) out[n * count + i] = one[n];
    };
    bool wanted[MaxSlots];
    wantedOf(every, i, wanted);
    Sensitivity slope[MaxSlots];
    Differentiate(at, wanted, slots, time, timeStep, -INFINITY, slope);
    for (int n = 0; n < members; ++n) {
      *rows.Slope(n, i) = slope[n * count + i].value;
      *rows.SlopeError(n, i) =
          slope[n * count + i].error + 2 * DBL_EPSILON * std::abs(slope[n * count + i].value);
    }
  }
}

}  // namespace velk::accurate
