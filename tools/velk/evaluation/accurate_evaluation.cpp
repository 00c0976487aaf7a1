/*
 * Hands a chain's path list and times to the engine, in forms with or without decay-chain members
 * and derivatives, and turns the engine's flat output into one result per chain or member. Output
 * buffers are sized before each call, since the engine writes through bare pointers. A negative
 * status ends in ThrowEngineRefusal, except in TryEvaluateAccurately, which leaves it to the
 * caller. Estimates that merely fall short of the tolerance are counted in the status and never
 * throw.
 */
#include "evaluation/accurate_evaluation.h"

#include <cmath>
#include <limits>

#include "input/input_error.h"

namespace velk_tool {

AccurateCurve TryEvaluateAccurately(const Chain& chain, const std::vector<double>& times,
                                    double tolerance) {
  AccurateCurve curve;
  const std::size_t count = times.size();
  // NaN beforehand means an entry the engine does not write cannot pass for a computed value.
  curve.values.assign(count, std::numeric_limits<double>::quiet_NaN());
  curve.errors.assign(count, std::numeric_limits<double>::quiet_NaN());
  curve.status = velk_evaluate(chain.pathList.data(), static_cast<int>(chain.pathList.size()),
                               times.data(), static_cast<int>(count), tolerance,
                               curve.values.data(), curve.errors.data());
  return curve;
}

AccurateCurve EvaluateAccurately(const Chain& chain, const std::vector<double>& times,
                                 double tolerance) {
  AccurateCurve curve = TryEvaluateAccurately(chain, times, tolerance);
  // A positive status passes: it counts times that fall short, and their values are still
  // returned.
  if (curve.status < 0) ThrowEngineRefusal(chain, curve.status);
  return curve;
}

std::vector<AccurateCurve> EvaluateMembersAccurately(const Chain& chain,
                                                     const std::vector<double>& times,
                                                     double tolerance) {
  // The buffers take their size from memberNames, so it must hold one name for each member the
  // engine writes.
  const std::size_t count = times.size(), members = chain.memberNames.size();
  std::vector<double> values(count * members, std::numeric_limits<double>::quiet_NaN());
  std::vector<double> errors(values);
  const int status = velk_evaluate_decay_chain(
      chain.pathList.data(), static_cast<int>(chain.pathList.size()), times.data(),
      static_cast<int>(count), tolerance, values.data(), errors.data());
  if (status < 0) ThrowEngineRefusal(chain, status);
  std::vector<AccurateCurve> curves(members);
  for (std::size_t m = 0; m < members; ++m) {
    AccurateCurve& curve = curves[m];
    // The output is member-major: with 3 times, member 1 occupies elements 3 to 5.
    curve.values.assign(values.begin() + m * count, values.begin() + (m + 1) * count);
    curve.errors.assign(errors.begin() + m * count, errors.begin() + (m + 1) * count);
    // The call returns a single status for the whole chain, so each member's own count is worked
    // out from its slice, by the rule of MissesTolerance.
    curve.status = static_cast<int>(TimesMissingTolerance(curve.values, curve.errors, tolerance).size());
  }
  return curves;
}

std::vector<AccurateGradient> EvaluateMemberGradientsAccurately(const Chain& chain,
                                                                const std::vector<double>& times,
                                                                double tolerance) {
  const std::size_t count = times.size(), members = chain.memberNames.size();
  const std::size_t length = chain.pathList.size();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> values(count * members, nan), errors(values), slopes(values),
      slopeErrors(values);
  // Ordered by member, then time, then path list element. With 2 members, 3 times and 5 elements
  // there are 30 entries, and member 1 starts at 15.
  std::vector<double> gradients(count * members * length, nan), gradientErrors(gradients);
  const int status = velk_evaluate_decay_chain_gradient(
      chain.pathList.data(), static_cast<int>(length), times.data(), static_cast<int>(count),
      tolerance, values.data(), errors.data(), gradients.data(), gradientErrors.data(),
      slopes.data(), slopeErrors.data());
  if (status < 0) ThrowEngineRefusal(chain, status);
  std::vector<AccurateGradient> results(members);
  for (std::size_t m = 0; m < members; ++m) {
    AccurateGradient& result = results[m];
    // Cuts out member m's block; size is the number of entries one member has in that array, which
    // is length times larger for gradients than for values.
    auto slice = [&](const std::vector<double>& all, std::size_t size) {
      return std::vector<double>(all.begin() + m * size, all.begin() + (m + 1) * size);
    };
    result.curve.values = slice(values, count);
    result.curve.errors = slice(errors, count);
    result.curve.status =
        static_cast<int>(TimesMissingTolerance(result.curve.values, result.curve.errors, tolerance).size());
    result.gradients = slice(gradients, count * length);
    result.gradientErrors = slice(gradientErrors, count * length);
    result.timeDerivatives = slice(slopes, count);
    result.timeDerivativeErrors = slice(slopeErrors, count);
  }
  return results;
}

AccurateGradient EvaluateGradientAccurately(const Chain& chain, const std::vector<double>& times,
                                            double tolerance) {
  // With a single curve the engine's layout is already that of the result, so it writes straight
  // into the vectors and nothing is sliced.
  AccurateGradient result;
  const std::size_t count = times.size();
  const std::size_t length = chain.pathList.size();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  result.curve.values.assign(count, nan);
  result.curve.errors.assign(count, nan);
  result.gradients.assign(count * length, nan);
  result.gradientErrors.assign(count * length, nan);
  result.timeDerivatives.assign(count, nan);
  result.timeDerivativeErrors.assign(count, nan);
  result.curve.status = velk_evaluate_gradient(
      chain.pathList.data(), static_cast<int>(length), times.data(), static_cast<int>(count),
      tolerance, result.curve.values.data(), result.curve.errors.data(), result.gradients.data(),
      result.gradientErrors.data(), result.timeDerivatives.data(),
      result.timeDerivativeErrors.data());
  if (result.curve.status < 0) ThrowEngineRefusal(chain, result.curve.status);
  return result;
}

bool MissesTolerance(double value, double error, double tolerance) {
  // A relative bound would be 0 here and would reject every nonzero error, so a value of 0 is held
  // to an absolute limit instead.
  if (value == 0.0) return !(error <= UnderflowLimit);
  // Written as a negated <= because comparisons with NaN are false: a NaN value or error therefore
  // counts as a miss, which error > bound would let through. With value -2 and tolerance 1e-6, an
  // error of 2e-6 still meets it.
  return !(error <= tolerance * std::fabs(value));
}

std::vector<std::size_t> TimesMissingTolerance(const std::vector<double>& values,
                                               const std::vector<double>& errors,
                                               double tolerance) {
  std::vector<std::size_t> missing;
  // errors must be at least as long as values, since only the length of values is checked.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (MissesTolerance(values[i], errors[i], tolerance)) missing.push_back(i);
  return missing;
}

std::string RefusedChainMessage(const Chain& chain, int status) {
  const std::string message =
      chain.origin + ": the accurate engine cannot evaluate \"" + chain.name + "\": " + velk_status_message(status);
  // A value beyond the range of doubles is the chain's at these times,
  // whichever library evaluates it.
  if (status == VELK_ERROR_OVERFLOW || status == VELK_ERROR_NOT_REPRESENTABLE)
    return message + " (at one of these times)";
  // The advice to use --faithful is left off for decay chains as well as for the range errors
  // above.
  if (chain.IsDecayChain()) return message;
  return message + " (--faithful evaluates it with the drop-in library instead)";
}

void ThrowEngineRefusal(const Chain& chain, int status) {
  // Tested first because the exception type decides the exit status: running out of resources says
  // nothing about the chain, so it must not be reported as bad input.
  if (status == VELK_ERROR_OUT_OF_RESOURCES)
    throw MachineFailure(chain.origin + ": the accurate engine stopped on \"" + chain.name +
                         "\": " + velk_status_message(status));
  throw InputError(RefusedChainMessage(chain, status));
}

}  // namespace velk_tool
