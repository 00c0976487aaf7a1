// Several members of a decay chain at the times of a window on one shared
// parabola: the members' transforms are evaluated together once per node
// (the legs' exponents and divided differences serve every member at once),
// and only exp(s tau) is per member and time.
//
// Method: as a curve's window of a single substance (contour/curve_window.h),
// with the members' transforms for its kernel.  A group is a member L and
// members before it that share its feeding members (so that L's transform
// holds theirs); the focus is one of L's candidate foci (its rightmost
// singular point, or a leg's branch point left of it), the scale the
// geometric mean of the extreme saddle-point scales x*(tau) - focus over
// the group's members at the window's two ends.  At each member and end
// the error bounds of decay/invert_member.cpp give the largest step and the
// reach at that parabola; the group takes the smallest step, the largest
// reach and the largest modelled error ratio.  A member whose integrand at
// the crossing exceeds its size at its own saddle point by more than
// MaxWindowExcess e-folds at an end, or whose saddle lies left of L's
// rightmost singular point, would lose digits there: it leaves the group,
// which is planned again without it.  Each member and time keeps its own
// scale, log |exp(x tau) F(x)| at the crossing, and its own sums and
// estimates, formed as a single value's are.
#ifndef VELK_ACCURATE_DECAY_MEMBER_WINDOW_H
#define VELK_ACCURATE_DECAY_MEMBER_WINDOW_H

#include "contour/curve_window.h"
#include "decay/decay_chain_model.h"
#include "decay/member_analysis.h"

namespace velk::accurate {

struct DecayWindowValue {
  bool available;       // a shared parabola served it
  double value, error;  // before the divisors; error absolute
};

// What the windows of one curve share: the members' saddle points at the
// current window's times, each found once however many groups and halves
// ask for it (`found` cleared for each window); the last saddle point found
// of each member, where the next search starts; and per top member of a
// group its singular points' sizes (log F just right of each, a pole's
// residue, without exp(x tau)), formed once per curve.
struct DecayCurvePlanning {
  bool found[MaxDecayMembers][MaxWindowTimes];
  MemberSaddle saddle[MaxDecayMembers][MaxWindowTimes];
  double lastOffset[MaxDecayMembers];  // x* - focus; 0 before any
  bool sizesKnown[MaxDecayMembers];
  double logSizeBase[MaxDecayMembers][MaxMemberSingularities][MaxDecayMembers];
};

// A curve's planning before its first window.
void StartCurvePlanning(DecayCurvePlanning* planning);
// Before each window.
void StartWindowPlanning(DecayCurvePlanning* planning);

// The members of `members` (bit n: member n) at taus[first..last] (ascending,
// positive, within WindowSpan of each other, at most MaxWindowTimes in all),
// on as few shared parabolas as pass; out[n][i] for each member and time
// index i, its `available` false where none served.  A member whose outflow
// is 0 at every time gets 0 with error 0.  Allocates nothing.
void ServeDecayWindow(const DecayChain& chain, unsigned members, const double* taus, int first,
                      int last, double tolerance, DecayCurvePlanning* planning,
                      DecayWindowValue (*out)[MaxWindowTimes]);

}  // namespace velk::accurate

#endif
