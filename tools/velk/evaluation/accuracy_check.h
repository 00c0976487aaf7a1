// The accuracy report of velk check: at each time, the drop-in library's
// three summation methods at N and 2N nodes and its closed form where the
// chain has one, each against the accurate engine's value, and by how much
// each misses it.
//
// Method.  The accurate engine's value, with its own error estimate, is the
// value to trust; each drop-in value's miss is |value - accurate| relative
// to the accurate value.  The verdict concerns what eval --faithful gives
// with these settings, the value at N nodes: its worst miss over the three
// methods is judged against the tolerance, both relative to the value and
// to the curve's peak (a miss within tolerance * peak is "ok (tail)").  A
// time that misses is explained by what the drop-in values show: a steep
// front (below), a value that 2N nodes improve tenfold or bring within the
// tolerance (too few nodes), methods that disagree with one another
// (rounding in the sum), or none of these (the drop-in's fixed definition
// cannot reach the tolerance there).  The closed form's miss is reported
// beside them; it is accurate to about 1e-6 (its erfc fits) and does not
// decide the verdict.
//
// Blind spot.  A dispersive leg's transfer function
//   exp(P (1 - sqrt(1 + 4 alpha R (s + mu) / v))),  P = L / (2 alpha),
// grows to exp(P) where the root's argument turns negative, on the
// contour's left arm, while exp(s tau) decays there.  The largest growth of
// exp(s tau) times the chain's legs on the negative real axis is
//   G(tau) = max over s <= 0 of  sum_legs P_i (1 - Re sqrt(z_i(s))) + s tau;
// between the points c_i = -v_i / (4 alpha_i R_i) - mu_i where a root's
// argument z_i turns negative the sum is convex in s, so the maximum lies at
// s = 0 or at one of the c_i, and G is exact from those few values.  The sum
// of the contour then carries rounding errors of about eps * e^G against the
// chain's scale.  For one leg with no decay, G = Pe/2 - Pe tau / (4 t_front)
// with Pe = L/alpha and t_front = R L / v: a leg of Pe 100 reaches
// SteepFrontGrowth (25, where eps * e^G is about 2e-5) exactly at its front,
// a steeper leg further behind it.  A time with G >= SteepFrontGrowth
// whose value misses is flagged as a steep front: more nodes do not help.
#ifndef VELK_TOOL_EVALUATION_ACCURACY_CHECK_H
#define VELK_TOOL_EVALUATION_ACCURACY_CHECK_H

#include <string>
#include <vector>

#include "input/chain.h"
#include "evaluation/evaluation.h"

namespace velk_tool {

constexpr double SteepFrontGrowth = 25.0;
constexpr double DefaultTolerance = 1e-6;
// The accurate value is asked this many times more accurate than the
// tolerance it judges, and at least the engine's default accuracy.
constexpr double ReferenceMargin = 100.0;
// Doubling N counts as the remedy when it cuts the miss this many times.
constexpr double ConvergenceGain = 10.0;

// The leg index of a growth that no leg gives (records count from 0).
constexpr int NoLeg = -1;

struct LeftArmGrowth {
  double exponent;  // G(tau); -inf when tau <= 0 or the chain has no leg
  int legIndex;     // record whose c_i gives the maximum, NoLeg when s = 0 does
};

// G at phase time tau = t - (the source's start time).
LeftArmGrowth GrowthOnLeftArm(const Chain& chain, double time);

enum class Verdict {
  Ok,                  // every method at N within the tolerance
  TailOk,              // a miss above the tolerance of the value, within that of the peak
  NoContourValue,      // the contour gave a special result (e.g. a zero dispersivity)
  ReferenceUncertain,  // the accurate value's own estimate misses the tolerance
  SteepFront,          // G >= SteepFrontGrowth and the value misses: no N helps
  NotConverged,        // misses at N; 2N is within the tolerance or ten times closer
  MethodsDisagree,     // misses at N and 2N, the methods differing beyond the tolerance
  Inaccurate,          // misses at N and 2N for none of the reasons above
};

bool IsWarning(Verdict verdict);
std::string VerdictKey(Verdict verdict);  // "ok", "steep-front", ... for CSV and JSON


struct TimeCheck {
  double time = 0.0;
  double contour[MethodCount][2] = {};  // [method][0: N nodes, 1: 2N nodes]
  double closedForm = 0.0;              // library result with terms 0 (may be -2)
  bool closedFormApplies = false;
  double accurate = 0.0;                // the accurate engine's value: the value to trust
  double accurateError = 0.0;           // its estimated absolute error
  double miss[MethodCount][2] = {};     // |contour - accurate| / |accurate|
  double closedFormMiss = 0.0;          // the same for the closed form, 0 without one
  LeftArmGrowth growth{};
  Verdict verdict = Verdict::Ok;

  // The worst relative miss of the three methods at N (k = 0) or 2N (k = 1).
  double WorstMiss(int k) const;
};

struct CheckReport {
  ContourSettings settings;  // N is settings.terms; 2N is twice it
  double tolerance = DefaultTolerance;
  double referenceTolerance = 0.0;  // asked of the accurate engine
  double peak = 0.0;  // largest accurate value over the times
  std::vector<TimeCheck> times;
};

// A chain the accurate engine refuses is an InputError (nothing to judge
// against).
CheckReport CheckAccuracy(const Chain& chain, const std::vector<double>& times,
                          const ContourSettings& settings, double tolerance);

// The lines of advice under the report: what needs attention and what to do.
std::vector<std::string> Summary(const Chain& chain, const CheckReport& report);

}  // namespace velk_tool

#endif
