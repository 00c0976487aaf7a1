// velk_evaluate_decay_chain: every member of one decay chain at many times.
#include <cmath>
#include <limits>

#include "api/evaluate_rows.h"
#include "api/value_contract.h"
#include "decay/evaluate_decay_chain.h"
#include "decay/read_decay_chain.h"
#include "velk.h"

namespace {

// Overwrites the cells of all members, including those that earlier blocks already filled, so a
// failed call leaves no partial curve behind.
int Refuse(int status, int total, double* values, double* errors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < total; ++i) values[i] = errors[i] = nan;
  return status;
}

}  // namespace

extern "C" int velk_decay_chain_members(const double* path_list, int length) {
  using namespace velk::accurate;
  // The length is bounded before ReadDecayChain sees the list. The member count and the error
  // statuses share the one return value.
  if (!path_list || length < 2 || length > MaximumListLength) return VELK_ERROR_BAD_ARGUMENT;
  DecayChain chain;
  const int status = ReadDecayChain(path_list, length, &chain);
  return status != VELK_OK ? status : chain.memberCount;
}

extern "C" int velk_evaluate_decay_chain(const double* path_list, int length, const double* times,
                                         int count, double tolerance, double* values,
                                         double* errors) {
  using namespace velk::accurate;
  if (count < 0 || (count > 0 && (!times || !values || !errors)) || !path_list || length < 2 ||
      length > MaximumListLength)
    return VELK_ERROR_BAD_ARGUMENT;
  DecayChain chain;
  int status = ReadDecayChain(path_list, length, &chain);
  // Until the chain is read its member count is unknown: nothing is written.
  if (status != VELK_OK) return status;
  // One member: the single-substance chain it is, evaluated as that chain.
  if (chain.memberCount == 1) {
    // SingleMemberList writes the equivalent chain into this stack buffer and returns its length.
    // EvaluateRow then does the time checks, the NaN filling and the shortfall count for this
    // case.
    double list[SingleMemberListLength];
    return EvaluateRow(list, SingleMemberList(chain, list), times, count, tolerance, values, errors);
  }
  const int total = chain.memberCount * count;
  // All times are checked before any block is evaluated. This has to follow the reading of the
  // chain, since total depends on its member count.
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(times[i])) return Refuse(VELK_ERROR_NON_FINITE_TIME, total, values, errors);
  // The engine works to the tolerance derived from the asked one, while the shortfalls below are
  // judged against the asked one.
  const double asked = AskedTolerance(tolerance);
  const double working = WorkingTolerance(asked);
  int shortfalls = 0;
  // In blocks of times, so that the values live on the stack.
  constexpr int Block = DecayCurveBlock;
  for (int from = 0; from < count; from += Block) {
    const int block = count - from < Block ? count - from : Block;
    ChainValue curve[MaxDecayMembers * Block];
    EvaluateDecayCurve(chain, times + from, block, working, curve);
    for (int m = 0; m < chain.memberCount; ++m)
      for (int i = 0; i < block; ++i) {
        // The curve is packed by this block's length, the output by count. Were Block 4, with
        // count 10 and from 4, member 2's time 1 of the block would go from curve[2 * 4 + 1] =
        // curve[9] to values[2 * 10 + 4 + 1] = values[25].
        const ChainValue v = curve[m * block + i];
        const int valueStatus = ResultStatus(v.value);
        if (valueStatus != VELK_OK) return Refuse(valueStatus, total, values, errors);
        const int at = m * count + from + i;
        values[at] = v.value;
        errors[at] = ReportedError(v.error);
        // Judged with the error as the caller will see it, so a caller can reproduce the count
        // from the two arrays.
        if (!WithinTolerance(ChainValue{v.value, errors[at]}, asked)) ++shortfalls;
      }
  }
  return shortfalls;
}
