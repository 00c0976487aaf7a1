// velk_evaluate_decay_chain: every member of one decay chain at many times.
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/evaluate_rows.h"
#include "api/value_contract.h"
#include "decay/decay_chain_gradient.h"
#include "decay/evaluate_decay_chain.h"
#include "decay/read_decay_chain.h"
#include "velk.h"

namespace {

int Refuse(int status, int total, double* values, double* errors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < total; ++i) values[i] = errors[i] = nan;
  return status;
}

}  // namespace

extern "C" int velk_decay_chain_members(const double* path_list, int length) {
  using namespace velk::accurate;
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
    double list[SingleMemberListLength];
    return EvaluateRow(list, SingleMemberList(chain, list), times, count, tolerance, values, errors);
  }
  const int total = chain.memberCount * count;
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(times[i])) return Refuse(VELK_ERROR_NON_FINITE_TIME, total, values, errors);
  const double asked = AskedTolerance(tolerance);
  const double working = WorkingTolerance(asked);
  int shortfalls = 0;
  for (int m = 0; m < chain.memberCount; ++m) {
    for (int i = 0; i < count; ++i) {
      const ChainValue v = EvaluateDecayMember(chain, m, times[i], working);
      const int valueStatus = ResultStatus(v.value);
      if (valueStatus != VELK_OK) return Refuse(valueStatus, total, values, errors);
      values[m * count + i] = v.value;
      errors[m * count + i] = ReportedError(v.error);
      if (!WithinTolerance(ChainValue{v.value, errors[m * count + i]}, asked)) ++shortfalls;
    }
  }
  return shortfalls;
}

extern "C" int velk_evaluate_decay_chain_gradient(const double* path_list, int length,
                                                  const double* times, int count, double tolerance,
                                                  double* values, double* errors,
                                                  double* gradients, double* gradient_errors,
                                                  double* time_derivatives,
                                                  double* time_derivative_errors) {
  using namespace velk::accurate;
  if (count < 0 || (count > 0 && (!times || !values || !errors || !gradients || !gradient_errors ||
                                  !time_derivatives || !time_derivative_errors)) ||
      !path_list || length < 2 || length > MaximumListLength)
    return VELK_ERROR_BAD_ARGUMENT;
  DecayChain chain;
  int status = ReadDecayChain(path_list, length, &chain);
  if (status != VELK_OK) return status;
  const int64_t total = static_cast<int64_t>(chain.memberCount) * count;
  auto refuse = [&](int refusal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int64_t i = 0; i < total; ++i) {
      values[i] = errors[i] = time_derivatives[i] = time_derivative_errors[i] = nan;
      for (int e = 0; e < length; ++e) gradients[i * length + e] = gradient_errors[i * length + e] = nan;
    }
    return refusal;
  };
  status = velk_evaluate_decay_chain(path_list, length, times, count, tolerance, values, errors);
  if (status < 0) return refuse(status);
  const int derivatives = EvaluateDecayChainGradient(
      path_list, length, chain, times, count, WorkingTolerance(AskedTolerance(tolerance)), gradients,
      gradient_errors, time_derivatives, time_derivative_errors);
  if (derivatives != VELK_OK) return refuse(derivatives);
  for (int64_t i = 0; i < total; ++i) {
    int rowStatus = ResultStatus(time_derivatives[i]);
    time_derivative_errors[i] = ReportedError(time_derivative_errors[i]);
    for (int e = 0; e < length && rowStatus == VELK_OK; ++e) {
      rowStatus = ResultStatus(gradients[i * length + e]);
      gradient_errors[i * length + e] = ReportedError(gradient_errors[i * length + e]);
    }
    if (rowStatus != VELK_OK) return refuse(rowStatus);
  }
  return status;
}
