// velk_evaluate_decay_chain_gradient: every member of one decay chain at
// many times with its derivatives.
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/evaluate_rows.h"
#include "api/value_contract.h"
#include "chain/read_chain.h"
#include "chain/record_walk.h"
#include "decay/decay_member_gradient.h"
#include "decay/evaluate_decay_chain.h"
#include "decay/read_decay_chain.h"
#include "evaluation/evaluate_curve.h"
#include "evaluation/evaluate_gradient.h"
#include "shared/path_list.h"
#include "shared/record_layout.h"
#include "velk.h"

namespace {

using namespace velk::accurate;
using velk::KindElement;
using velk::PathListView;
namespace layout = velk::record_layout;
namespace source = velk::record_layout::decay_chain_source;
namespace decay_leg = velk::record_layout::decay_leg;

// The caller's arrays, bundled for the helpers. A gradient row is length elements long, one for
// each element of the path list; the two time-derivative arrays may be null and are tested before
// each write.
struct Outputs {
  double *values, *errors, *gradients, *gradientErrors, *timeDerivatives, *timeDerivativeErrors;
  int length;
};

// Fills total rows, one for each member and time, with NaN in every array given. Called at any
// stage, it also wipes the rows already finished.
int Refuse(int status, int total, const Outputs& out) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int r = 0; r < total; ++r) {
    out.values[r] = out.errors[r] = nan;
    if (out.timeDerivatives) out.timeDerivatives[r] = nan;
    if (out.timeDerivativeErrors) out.timeDerivativeErrors[r] = nan;
    for (int e = 0; e < out.length; ++e)
      out.gradients[static_cast<int64_t>(r) * out.length + e] =
          out.gradientErrors[static_cast<int64_t>(r) * out.length + e] = nan;
  }
  return status;
}

// The derivatives of a chain of one member from those of the first-order
// chain it is (decay/evaluate_decay_chain.h: rate k + lambda, amplitude
// a k, every leg's decay lambda, one divisor of the product): by the chain
// rule, d/dk = d/drate + a d/damplitude, d/dlambda = d/drate + d/ddecay +
// the legs' d/ddecay, d/da = k d/damplitude, the branching fraction none.
void MapSingleMember(const DecayChain& chain, const double* pathList, int length, double value,
                     double valueError, const double* single, const double* singleErrors,
                     double* gradient, double* gradientErrors) {
  // Zeroed first because add accumulates. Elements that nothing below touches, such as the kind
  // codes and the branching fraction, keep derivative 0 and error 0.
  for (int e = 0; e < length; ++e) gradient[e] = gradientErrors[e] = 0;
  const DecayMember& m = chain.members[0];
  const int decay = source::FirstMember + source::MemberDecay;
  const int inventory = source::FirstMember + source::MemberInventory;
  const int rate = source::FirstMember + source::MemberRate;
  // Adds one term of the chain rule. Errors add by the factor's magnitude, so terms of opposite
  // sign may cancel in the derivative but not in its error.
  auto add = [&](int element, int from, double factor) {
    gradient[element] += factor * single[from];
    gradientErrors[element] += std::abs(factor) * singleErrors[from];
  };
  // The member's rate enters the first-order chain twice, as its rate and within its amplitude.
  // With chain amplitude 3, d/drate 2 and d/damplitude 5, the element gets 2 + 3 * 5 = 17; with
  // errors 0.1 and 0.2 its error is 0.1 + 3 * 0.2 = 0.7.
  add(rate, layout::source::Rate, 1);
  add(rate, layout::source::Amplitude, chain.amplitude);
  add(decay, layout::source::Rate, 1);
  add(decay, layout::source::Decay, 1);
  add(inventory, layout::source::Inventory, 1);
  add(source::StartTime, layout::source::StartTime, 1);
  add(source::Amplitude, layout::source::Amplitude, m.rate);
  // Legs sit at even spacing in the single-substance list, but in the caller's list at the
  // recordStart kept when it was read, since other records may stand between them. Each leg's
  // decay derivative goes to the member's one decay element.
  for (int l = 0; l < chain.legCount; ++l) {
    const int from = layout::source::FirstOrderLength + l * layout::leg::RecordLength;
    const int to = chain.legs[l].recordStart;
    add(decay, from + layout::leg::Decay, 1);
    add(to + decay_leg::Velocity, from + layout::leg::Velocity, 1);
    add(to + decay_leg::Dispersivity, from + layout::leg::Dispersivity, 1);
    add(to + decay_leg::Length, from + layout::leg::Length, 1);
    add(to + decay_leg::FirstRetardation, from + layout::leg::Retardation, 1);
  }
  // The single-substance list holds one divisor for the product of all, so the caller's divisors
  // are handled from the value itself. The value varies as 1/d, hence d/dd = -value / d: value 6
  // and divisor 2 give -3. Records after the first that are not legs are taken as divisors.
  WalkRecordsWithin(PathListView{pathList, length}, [&](int32_t start) {
    if (start > 0 && pathList[start + KindElement] != decay_leg::KindCode) {
      const double d = pathList[start + layout::divisor::Divisor];
      gradient[start + layout::divisor::Divisor] = -value / d;
      gradientErrors[start + layout::divisor::Divisor] = valueError / d;
    }
    return true;
  });
}

// One member: the values of its first-order chain's curve (velk_evaluate's,
// as velk_evaluate_decay_chain gives them) and that chain's derivatives.
int EvaluateSingleMember(const DecayChain& chain, const double* pathList, int length,
                         const double* times, int count, double asked, const Outputs& out) {
  double list[SingleMemberListLength];
  const int listLength = SingleMemberList(chain, list);
  ChainModel model;
  // The rebuilt list is read like any other chain. With one member there are count rows, so count
  // serves as the total for Refuse.
  const int status = ReadChain(list, listLength, &model);
  if (status != VELK_OK) return Refuse(status, count, out);
  // Values and errors land directly in the caller's arrays. The errors stay as the engine gave
  // them until the derivatives of their time are done, because EvaluateChainGradient and
  // MapSingleMember take them in that form.
  EvaluateCurve(model, times, count, WorkingTolerance(asked), out.values, out.errors);
  // All values are checked before the first derivative, so a curve that fails costs no gradient
  // work.
  for (int i = 0; i < count; ++i)
    if (ResultStatus(out.values[i]) != VELK_OK) return Refuse(ResultStatus(out.values[i]), count, out);
  int shortfalls = 0;
  for (int i = 0; i < count; ++i) {
    double single[SingleMemberListLength], singleErrors[SingleMemberListLength], slope, slopeError;
    EvaluateChainGradient(model, list, listLength, times[i], WorkingTolerance(asked),
                          ChainValue{out.values[i], out.errors[i]}, single, singleErrors, &slope,
                          &slopeError);
    const int64_t row = static_cast<int64_t>(i) * length;
    MapSingleMember(chain, pathList, length, out.values[i], out.errors[i], single, singleErrors,
                    out.gradients + row, out.gradientErrors + row);
    int rowStatus = ResultStatus(slope);
    // Stops at the first derivative that is not finite. The errors left unconverted after it do
    // not matter, since Refuse then overwrites every row.
    for (int e = 0; e < length && rowStatus == VELK_OK; ++e) {
      rowStatus = ResultStatus(out.gradients[row + e]);
      out.gradientErrors[row + e] = ReportedError(out.gradientErrors[row + e]);
    }
    if (rowStatus != VELK_OK) return Refuse(rowStatus, count, out);
    out.errors[i] = ReportedError(out.errors[i]);
    if (out.timeDerivatives) out.timeDerivatives[i] = slope;
    if (out.timeDerivativeErrors) out.timeDerivativeErrors[i] = ReportedError(slopeError);
    if (!WithinTolerance(ChainValue{out.values[i], out.errors[i]}, asked)) ++shortfalls;
  }
  return shortfalls;
}

}  // namespace

extern "C" int velk_evaluate_decay_chain_gradient(const double* path_list, int length,
                                                  const double* times, int count, double tolerance,
                                                  double* values, double* errors, double* gradients,
                                                  double* gradient_errors, double* time_derivatives,
                                                  double* time_derivative_errors) {
  // Only the time-derivative arrays may be null when count is above 0. Nothing is written on this
  // return.
  if (count < 0 ||
      (count > 0 && (!times || !values || !errors || !gradients || !gradient_errors)) ||
      !path_list || length < 2 || length > MaximumListLength)
    return VELK_ERROR_BAD_ARGUMENT;
  DecayChain chain;
  const int status = ReadDecayChain(path_list, length, &chain);
  // Until the chain is read its member count is unknown: nothing is written.
  if (status != VELK_OK) return status;
  const Outputs out{values, errors, gradients, gradient_errors, time_derivatives,
                    time_derivative_errors, length};
  const int total = chain.memberCount * count;
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(times[i])) return Refuse(VELK_ERROR_NON_FINITE_TIME, total, out);
  const double asked = AskedTolerance(tolerance);
  if (chain.memberCount == 1)
    return EvaluateSingleMember(chain, path_list, length, times, count, asked, out);
  int shortfalls = 0;
  // The values are velk_evaluate_decay_chain's: the same curve, in the same
  // blocks of times; the derivatives DecayGradientTimes times at a time.
  constexpr int Block = DecayCurveBlock;
  // Two nested splits: blocks of times for the curve, then parts of a block for the derivatives.
  // The block size has to match velk_evaluate_decay_chain's for the two calls to evaluate the same
  // curves.
  for (int from = 0; from < count; from += Block) {
    const int block = count - from < Block ? count - from : Block;
    ChainValue curve[MaxDecayMembers * Block];
    EvaluateDecayCurve(chain, times + from, block, WorkingTolerance(asked), curve);
    for (int part = 0; part < block; part += DecayGradientTimes) {
      const int size = block - part < DecayGradientTimes ? block - part : DecayGradientTimes;
      const int first = from + part;
      ChainValue atTimes[MaxDecayMembers * DecayGradientTimes];
      // Repacks the part so that its members lie size apart instead of block apart. Were
      // DecayGradientTimes 4, a block of 5 would end in a part of size 1, and member 2's value
      // would move from curve[2 * 5 + 4] to atTimes[2].
      for (int m = 0; m < chain.memberCount; ++m)
        for (int b = 0; b < size; ++b) atTimes[m * size + b] = curve[m * block + part + b];
      double slopes[MaxDecayMembers * DecayGradientTimes];
      double slopeErrors[MaxDecayMembers * DecayGradientTimes];
      // Member m's row at time i is row m * count + i.
      const DecayGradientRows rows{gradients + static_cast<int64_t>(first) * length,
                                   gradient_errors + static_cast<int64_t>(first) * length,
                                   static_cast<int64_t>(count) * length, length, slopes,
                                   slopeErrors, size};
      // Gradients and their errors go straight into the caller's arrays, slopes into the local
      // ones packed by size. With count 10, length 20 and first 4, member 2's second time of the
      // part has its row at (4 + 2 * 10 + 1) * 20 = 500, which is r * length below for r = 25.
      EvaluateDecayMemberGradients(chain, path_list, length, times + first, size,
                                   WorkingTolerance(asked), atTimes, rows);
      for (int m = 0; m < chain.memberCount; ++m)
        for (int b = 0; b < size; ++b) {
          const int i = first + b;
          const int r = m * count + i;
          // Widened before multiplying: members times times times list length can pass the range
          // of int where r itself does not.
          const int64_t row = static_cast<int64_t>(r) * length;
          const ChainValue v = atTimes[m * size + b];
          // The value and every derivative are finite, or the call fails.
          int rowStatus = ResultStatus(v.value);
          if (rowStatus == VELK_OK) rowStatus = ResultStatus(slopes[m * size + b]);
          // The gradient errors are converted in place, in the same pass that checks the
          // derivatives, so each element is converted once.
          for (int e = 0; e < length && rowStatus == VELK_OK; ++e) {
            rowStatus = ResultStatus(gradients[row + e]);
            gradient_errors[row + e] = ReportedError(gradient_errors[row + e]);
          }
          // One derivative that is not finite voids all members and times, not just this row, so
          // the rows of earlier parts are lost too.
          if (rowStatus != VELK_OK) return Refuse(rowStatus, total, out);
          values[r] = v.value;
          errors[r] = ReportedError(v.error);
          if (time_derivatives) time_derivatives[r] = slopes[m * size + b];
          if (time_derivative_errors) time_derivative_errors[r] = ReportedError(slopeErrors[m * size + b]);
          // Only the value's error counts as a shortfall; the errors of the derivatives are
          // reported but not held against the tolerance.
          if (!WithinTolerance(ChainValue{v.value, errors[r]}, asked)) ++shortfalls;
        }
    }
  }
  return shortfalls;
}
