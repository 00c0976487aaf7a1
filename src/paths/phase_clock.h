// What the records of a chain see of the inversion under way: the pass's
// clock.
//
// Two kinds of record re-time the pass: a first-order source with a nonzero
// start time (at the first node of a pass) and a solubility-limited source (at
// every node).  They do it through the clock, which the inversion implements,
// so that the path model never depends on the contour.  A Clock type offers:
//
//   PhaseState& Phase();          the evaluation's phase state, below
//   bool IsFirstNode() const;     the node at angle 0 of the pass
//   NodePoint CurrentNode() const;
//   void SetPhaseTime(double tau);  invert at tau from now on: recompute the
//                                   contour and re-place the current node at
//                                   its own angle
#ifndef VELK_PATHS_PHASE_CLOCK_H
#define VELK_PATHS_PHASE_CLOCK_H

namespace velk {

// Which entry point is running; only the solubility-limited source reads it.
enum class EntryPoint { Manypath, ManypathArray };

struct PhaseState {
  double evaluationTime;  // the time given to the entry point
  EntryPoint entry;
  int phaseNumber;        // 1 in the first pass, 2 in the second
  int phaseCount;         // 1, raised to 2 by a solubility-limited source
};

}  // namespace velk

#endif
