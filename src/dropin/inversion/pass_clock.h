// The state of one pass over the contour, offered read-only to the chain's
// records as their clock (transfer/phase_clock.h): the contour in force, the node
// being walked and the evaluation's phase state.  The pass changes that the
// records return are applied here (Apply): a new phase time re-places the
// current node at its own angle, the records after it are valued there and the
// rest of the pass keeps that contour; a raised phase count is kept for the
// inversion, which reads it when the pass is done.
#ifndef VELK_INVERSION_PASS_CLOCK_H
#define VELK_INVERSION_PASS_CLOCK_H

#include <cmath>

#include "base/complex.h"
#include "inversion/talbot_contour.h"
#include "transfer/phase_clock.h"

namespace velk {

class PassClock {
 public:
  // A new pass: inverted at the evaluation time, positioned at node 0.
  PassClock(const ContourSettings& settings, const PhaseState& phase)
      : settings_(settings),
        phase_(phase),
        contour_(ContourForPhaseTime(phase.evaluationTime, settings)),
        node_(FirstContourNode()),
        point_(PlaceNode(node_, contour_.contourParameter, settings)) {}

  const PhaseState& Phase() const { return phase_; }
  bool IsFirstNode() const { return node_.index == 0; }
  NodePoint CurrentNode() const { return point_; }

  // Applies the change a record returned.
  void Apply(const PassChange& change) {
    if (change.raisesPhaseCount) raisesPhaseCount_ = true;
    if (change.setsPhaseTime) SetPhaseTime(change.phaseTime);
  }

  // True once a record of this pass has asked for a second pass.
  bool RaisesPhaseCount() const { return raisesPhaseCount_; }

  void MoveTo(const ContourNode& node) {
    node_ = node;
    point_ = PlaceNode(node_, contour_.contourParameter, settings_);
  }

  const ContourSettings& Settings() const { return settings_; }
  const TalbotContour& Contour() const { return contour_; }
  const ContourNode& Node() const { return node_; }

 private:
  void SetPhaseTime(double phaseTime) {
    // A solubility-limited source sets the same phase time at every node;
    // recomputing the contour from an identical time would change nothing.
    if (phaseTime == contour_.phaseTime &&
        std::signbit(phaseTime) == std::signbit(contour_.phaseTime)) {
      return;
    }
    contour_ = ContourForPhaseTime(phaseTime, settings_);
    point_ = PlaceNode(node_, contour_.contourParameter, settings_);
  }

  const ContourSettings& settings_;
  const PhaseState& phase_;
  TalbotContour contour_;
  ContourNode node_;
  NodePoint point_;
  bool raisesPhaseCount_ = false;
};

}  // namespace velk

#endif
