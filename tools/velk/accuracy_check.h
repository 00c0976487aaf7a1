// The accuracy report of velk check: at each time, the three summation
// methods at N and 2N nodes and the closed form where the chain has one, the
// spread between them as an error estimate, and a flag where the contour sum
// cannot be trusted at any N.
//
// Method.  The three methods sum the same nodes, so they agree to rounding
// even where the sum itself is wrong; N against 2N (other nodes) and the
// closed form (no nodes) are the independent checks.  The error estimate of
// the value at N nodes is the largest of the method spread, |F(2N) - F(N)|
// and |F(N) - closed form|.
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
// a steeper leg further behind it.  Times with G >= SteepFrontGrowth are
// flagged whatever N; where the chain has a closed form, it is the value to
// trust there.
#ifndef VELK_TOOL_ACCURACY_CHECK_H
#define VELK_TOOL_ACCURACY_CHECK_H

#include <string>
#include <vector>

#include "chain.h"
#include "evaluation.h"

namespace velk_tool {

constexpr double SteepFrontGrowth = 25.0;
constexpr double DefaultTolerance = 1e-6;
constexpr double ClosedFormAccuracy = 1e-6;  // relative, of the closed form's erfc fits

struct LeftArmGrowth {
  double exponent;  // G(tau); -inf when tau <= 0 or the chain has no leg
  int legNumber;    // record whose c_i gives the maximum, 0 when s = 0 does
};

// G at phase time tau = t - (the source's start time).
LeftArmGrowth GrowthOnLeftArm(const Chain& chain, double time);

enum class Verdict {
  Ok,              // every estimate within the tolerance
  TailOk,          // relative error above the tolerance, but not relative to the peak
  NoContourValue,  // the contour gave a special result (e.g. a zero dispersivity)
  SteepFront,      // G >= SteepFrontGrowth: the contour is unreliable at any N
  NotConverged,    // N and 2N differ beyond the tolerance
  MethodsDisagree, // the three methods differ beyond the tolerance (rounding)
  ClosedFormDiffers,  // contour at N and closed form differ beyond the tolerance
};

bool IsWarning(Verdict verdict);
std::string VerdictKey(Verdict verdict);  // "ok", "steep-front", ... for CSV and JSON

constexpr int MethodCount = 3;
extern const Method AllMethods[MethodCount];

struct TimeCheck {
  double time = 0.0;
  double contour[MethodCount][2] = {};  // [method][0: N nodes, 1: 2N nodes]
  double closedForm = 0.0;              // library result with terms 0 (may be -2)
  bool closedFormApplies = false;
  LeftArmGrowth growth{};
  double methodSpread = 0.0;   // largest |difference| of the methods at N or at 2N
  double termChange = 0.0;     // |direct(2N) - direct(N)|
  double closedFormGap = 0.0;  // |direct(N) - closed form|, 0 without closed form
  double estimate = 0.0;       // the value to trust
  double errorEstimate = 0.0;  // of the value at N nodes: max(methodSpread, termChange)
  double relativeError = 0.0;  // errorEstimate / |estimate|
  Verdict verdict = Verdict::Ok;
};

struct CheckReport {
  ContourSettings settings;  // N is settings.terms; 2N is twice it
  double tolerance = DefaultTolerance;
  double peak = 0.0;  // largest |estimate| over the times
  std::vector<TimeCheck> times;
};

CheckReport CheckAccuracy(const Chain& chain, const std::vector<double>& times,
                          const ContourSettings& settings, double tolerance);

// The lines of advice under the report: what needs attention and what to do.
std::vector<std::string> Summary(const Chain& chain, const CheckReport& report);

}  // namespace velk_tool

#endif
