// What the records of a chain see of the inversion under way, and what they
// ask of it: the pass's clock and the pass change.
//
// Two kinds of record re-time the pass: a first-order source with a nonzero
// start time (at the first node of a pass) and a solubility-limited source (at
// every node); the solubility-limited source may also ask for a second pass.
// A record does not do this itself: it returns a PassChange, the walk hands it
// to the inversion (chain_transfer.h), and the inversion applies it before
// the record is valued.  The path model reads the clock and never writes the
// inversion's state, so it never depends on the contour.  A Clock type offers,
// all read-only:
//
//   const PhaseState& Phase() const;  the evaluation's phase state, below
//   bool IsFirstNode() const;         the node at angle 0 of the pass
//   NodePoint CurrentNode() const;    the node, placed for the phase time in
//                                     force (after any change applied)
#ifndef VELK_TRANSFER_PHASE_CLOCK_H
#define VELK_TRANSFER_PHASE_CLOCK_H

namespace velk {

// Which entry point is running; only the solubility-limited source reads it.
enum class EntryPoint { Manypath, ManypathArray };

struct PhaseState {
  double evaluationTime;  // the time given to the entry point
  EntryPoint entry;
  int phaseNumber;        // 1 in the first pass, 2 in the second
  int phaseCount;         // 1, raised to 2 when a record asks for a second pass
};

// What one record asks of the pass.  setsPhaseTime: invert at phaseTime from
// now on (recompute the contour and re-place the current node at its own
// angle).  raisesPhaseCount: the evaluation takes a second pass.
struct PassChange {
  bool setsPhaseTime;
  double phaseTime;  // meaningful only when setsPhaseTime
  bool raisesPhaseCount;
};

inline PassChange NoPassChange() { return {false, 0.0, false}; }
inline PassChange PhaseTimeChange(double phaseTime) { return {true, phaseTime, false}; }

inline bool ChangesPass(const PassChange& change) {
  return change.setsPhaseTime || change.raisesPhaseCount;
}

}  // namespace velk

#endif
