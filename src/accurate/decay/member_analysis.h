// What a decay-chain member's contour is planned from: which members feed
// it, its transform's singular points, log F on the real axis and the
// saddle point of exp(x tau) F(x) (decay/invert_member.cpp gives the
// method).  Shared by the single value's contour and the windows that serve
// several members and times on one parabola (decay/member_window.h).
#ifndef VELK_ACCURATE_DECAY_MEMBER_ANALYSIS_H
#define VELK_ACCURATE_DECAY_MEMBER_ANALYSIS_H

#include <cmath>
#include <limits>
#include "decay/decay_chain_model.h"

namespace velk::accurate {

constexpr int MaxMemberSingularities = MaxDecayMembers * (1 + MaxLegs);

struct Singularity {
  double x;
  bool pole;
};

// The first member that feeds this one: its parent feeds it not (a
// branching or a decay constant of 0).
int FirstFeeding(const DecayChain& chain, int member);

// log F of member at a real x, or -infinity where F is 0 (no member up the
// chain released).
double LogTransform(const DecayChain& chain, int member, double x);

// log F at a real x of members first..first+count-1 at once (first a
// member's FirstFeeding or before it, so that they are transformed
// together).
void LogTransforms(const DecayChain& chain, int first, int count, double x, double* out);

// The singular points of member's transform, written to out
// (MaxMemberSingularities at most); returns their count.
int Singularities(const DecayChain& chain, int member, Singularity* out);

struct MemberSaddle {
  bool zero;        // the member's outflow is 0 at every time
  double focus;     // the rightmost singular point
  double saddle;    // x*
  double phi;       // phi(x*) = x* tau + log F(x*)
  double logValue;  // phi(x*) - log sqrt(2 pi phi''(x*)): the value's size
  int evaluations;  // of log F, for the work budget
};

// The saddle point at tau, found by safeguarded Newton steps on phi' in
// log(x - focus) about the rightmost of the count singular points, from
// x - focus = start (> 0; 1/tau for 0).
MemberSaddle FindMemberSaddle(const DecayChain& chain, int member, double tau,
                              const Singularity* singular, int count, double start = 0);

// Steps of the central differences of log F, relative to x - focus.
constexpr double MemberSlopeStep = 1e-5;

// The member contours' constants, for a single value's and a window's.
// Margin, in e-folds, added to log(1/tolerance) for every error bound.
constexpr double MemberLogSafety = 3.0;
// Factor of safety on the discretisation bound.
constexpr double MemberDiscretisationSafety = 10.0;
// Beyond this many nodes a sum stops and reports its truncation.
constexpr int MaxMemberNodes = 20000;
// The contour aims this much below the tolerance.
constexpr double MemberTargetFraction = 0.1;
// The crossing is at least this many units of 1/tau right of the focus.
constexpr double MemberMinimumDamping = 1.0;
// Terms below tolerance * MemberTailFraction of the sum, three in a row, end it.
constexpr double MemberTailFraction = 1e-3;
constexpr int MemberTailRun = 3;

// What the terms after a sum's last MemberTailRun ones add (terms[last %
// MemberTailRun] the last term's modulus): the last terms' sum, a margin,
// plus their geometric continuation.  Along the parabola a term's modulus
// falls as a Gaussian in u, each ratio of consecutive terms below the one
// before, so the last ratio bounds every later one.  The last terms alone
// fall short where the terms fall slowly (a member whose sum stopped with
// some ten such terms still to come); terms not falling bound nothing.
inline double MemberTail(const double* terms, int last) {
  double sum = 0;
  for (int i = 0; i < MemberTailRun; ++i) sum += terms[i];
  const double a = terms[last % MemberTailRun];
  if (!(a > 0) || last < MemberTailRun - 1) return sum;
  double ratio = 0;
  for (int i = 1; i < MemberTailRun; ++i) {
    const double later = terms[(last - i + 1) % MemberTailRun];
    const double earlier = terms[(last - i) % MemberTailRun];
    ratio = std::fmax(ratio, earlier > 0 ? later / earlier : 1.0);
  }
  return ratio < 1 ? sum + a * ratio / (1 - ratio) : std::numeric_limits<double>::infinity();
}

// The discretisation error of a contour's rule at step h, from the
// difference between it and the rule at 2h: the difference times the
// modelled ratio of their errors, but never below the modelled error of the
// rule at h itself (relative, times the value's size).  The ratio alone
// can be far too small: where the rule at 2h lies beyond the model's range
// (a steep leg's shifted Gaussian models it many e-folds above the value,
// far above what it is, and the ratio as some e-90 where the fine rule's
// error is 1e-5 of the coarse's), and where a later member's coarse rule
// converges more slowly than the model has it.
inline double MemberDiscretisation(double difference, double modelledRatio, double modelledFine,
                                   double size) {
  return std::fmin(difference, MemberDiscretisationSafety *
                                   std::fmax(difference * modelledRatio, modelledFine * size));
}

}  // namespace velk::accurate

#endif
