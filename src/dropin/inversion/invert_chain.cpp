// Method: each pass places node 0 for the evaluation time and walks the chain
// there; the records may re-time the pass (a start time, a solubility phase),
// by a change they return and the pass applies, or end the evaluation.  The
// chosen method then takes node 0, the further nodes in its order and
// finishes with the pass result.  A solubility-limited source past its
// depletion time asks for a second pass; the pass's outcome carries that back
// here, where the phase count is raised.  The second pass starts afresh from
// node 0 and its result is added to the first.  The floor applies once, to
// the total.  The nodes j >= 1 are those of the table that the caller
// supplies, computed once for every pass that reaches them.
#include "inversion/invert_chain.h"

#include "base/constants.h"
#include "base/result_floor.h"
#include "inversion/backward_recurrence.h"
#include "inversion/direct_sum.h"
#include "inversion/forward_recurrence.h"
#include "inversion/pass_clock.h"
#include "inversion/summation_method.h"
#include "transfer/chain_transfer.h"

namespace velk {
namespace {

struct PassOutcome {
  bool endsEvaluation;
  double value;           // the pass result, or the result that ends the evaluation
  bool raisesPhaseCount;  // a record asked for a second pass
};

// The chain at the pass's current node: the one place where the walk meets
// the pass.  The records see the pass read-only; each change one of them
// returns is applied here, before it is valued.
ChainOutcome ChainAtNode(PathListView list, PassClock& pass) {
  const PassClock& clock = pass;
  return ChainTransfer(list, clock, [&pass](const PassChange& change) { pass.Apply(change); });
}

template <class Method>
PassOutcome SumPass(PathListView list, PassClock& pass, TransferValue nodeZeroProduct,
                    ContourNodeTable& nodes) {
  Method method;
  method.Start(pass, nodeZeroProduct);
  nodes.Fill();
  const int32_t terms = pass.Settings().terms;
  for (int32_t step = 1; step < terms; ++step) {
    const int32_t index = Method::kOrder == NodeOrder::Ascending ? step : terms - step;
    pass.MoveTo(nodes.At(index));
    const ChainOutcome node = ChainAtNode(list, pass);
    if (node.endsEvaluation) return {true, node.result, false};
    method.Take(pass, node.product);
  }
  return {false, method.Finish(pass), pass.RaisesPhaseCount()};
}

PassOutcome RunPass(PathListView list, const ContourSettings& settings, int32_t method,
                    const PhaseState& phase, ContourNodeTable& nodes) {
  PassClock pass(settings, phase);
  const ChainOutcome first = ChainAtNode(list, pass);
  if (first.endsEvaluation) return {true, first.result, false};
  switch (static_cast<SummationMethod>(method)) {
    case SummationMethod::DirectSum:
      return SumPass<DirectSummation>(list, pass, first.product, nodes);
    case SummationMethod::ForwardRecurrence:
      return SumPass<ForwardRecurrenceSummation>(list, pass, first.product, nodes);
    case SummationMethod::BackwardRecurrence:
      return SumPass<BackwardRecurrenceSummation>(list, pass, first.product, nodes);
  }
  return {true, NoOutput, false};  // not a summation method
}

}  // namespace

double InvertChain(double time, const ContourSettings& settings, int32_t method,
                   PathListView list, EntryPoint entry, ContourNodeTable& nodes) {
  PhaseState phase{time, entry, 1, 1};
  double total = 0.0;
  for (;;) {
    const PassOutcome pass = RunPass(list, settings, method, phase, nodes);
    if (pass.endsEvaluation) return pass.value;
    total = pass.value + total;
    if (pass.raisesPhaseCount) phase.phaseCount = 2;
    if (phase.phaseCount == 1 || phase.phaseNumber == 2) break;
    phase.phaseNumber = phase.phaseNumber + 1;
  }
  return ApplyResultFloor(total);
}

}  // namespace velk
