// Method: differences of accurate values.  Each parameter x is moved by
// h = StepFraction |x| both ways and by h/2 both ways, and the derivative is
// the Richardson combination (4 D(h/2) - D(h))/3 of the central differences,
// with |D(h/2) - D(h)| and the values' own errors over the steps as its
// error.  Where x cannot move down (0, the lower end of its range) or up (a
// branching fraction at 1), one-sided differences 2 F(h/2) - F(h) take their
// place; a parameter at 0 moves by StepFraction of the largest of its kind
// in the chain (of the times, for a start time), or by ZeroStep.  The values
// are worked to DifferenceTolerance, so that their differences keep digits.
#include "decay/decay_chain_gradient.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chain/record_walk.h"
#include "decay/evaluate_decay_chain.h"
#include "decay/read_decay_chain.h"
#include "shared/path_list.h"
#include "shared/record_layout.h"
#include "velk.h"

namespace velk::accurate {
namespace {

namespace source = velk::record_layout::decay_chain_source;
namespace decay_leg = velk::record_layout::decay_leg;

constexpr double StepFraction = 1e-4;
constexpr double ZeroStep = 1e-8;
constexpr double DifferenceTolerance = 1e-14;

enum class Range { Free, NonNegative, Fraction };

struct ParameterElement {
  int element;
  Range range;
  double zeroScale;  // the step's scale for a value of 0
};

// The elements that are parameters, with their ranges.
int ParameterElements(const double* pathList, int length, const DecayChain& chain,
                      const double* times, int count, ParameterElement* out) {
  const int n = chain.memberCount;
  int found = 0;
  double latest = 0;
  for (int i = 0; i < count; ++i) latest = std::fmax(latest, std::abs(times[i]));
  auto largest = [&](int slot) {
    double size = 0;
    for (int m = 0; m < n; ++m)
      size = std::fmax(size, std::abs(pathList[source::FirstMember + source::MemberStride * m + slot]));
    return size;
  };
  out[found++] = {source::StartTime, Range::NonNegative, latest};
  out[found++] = {source::Amplitude, Range::NonNegative, 1.0};
  for (int m = 0; m < n; ++m) {
    const int first = source::FirstMember + source::MemberStride * m;
    out[found++] = {first + source::MemberDecay, Range::NonNegative, largest(source::MemberDecay)};
    out[found++] = {first + source::MemberInventory, Range::NonNegative,
                    largest(source::MemberInventory)};
    out[found++] = {first + source::MemberRate, Range::NonNegative, largest(source::MemberRate)};
    if (m + 1 < n) out[found++] = {first + source::MemberBranching, Range::Fraction, 1.0};
  }
  WalkRecordsWithin(PathListView{pathList, length}, [&](int32_t start) {
    if (start == 0) return true;
    if (pathList[start + KindElement] == decay_leg::KindCode) {
      for (int e = decay_leg::Velocity; e < decay_leg::RecordLength(n); ++e)
        out[found++] = {start + e, Range::Free, 1.0};
    }
    return true;  // a divisor's derivative is exact (below)
  });
  return found;
}

}  // namespace

int EvaluateDecayChainGradient(const double* pathList, int length, const DecayChain& chain,
                               const double* times, int count, double tolerance,
                               double* gradients, double* gradientErrors, double* slopes,
                               double* slopeErrors) {
  const int n = chain.memberCount;
  const double differenceTolerance = std::fmin(tolerance, DifferenceTolerance);
  for (int64_t i = 0; i < static_cast<int64_t>(n) * count * length; ++i)
    gradients[i] = gradientErrors[i] = 0;
  constexpr int MaxValues = MaxDecayMembers * 64;
  double up[MaxValues], down[MaxValues], upHalf[MaxValues], downHalf[MaxValues], centre[MaxValues];
  double upError[MaxValues], downError[MaxValues], upHalfError[MaxValues], downHalfError[MaxValues],
      centreError[MaxValues];
  ParameterElement parameters[source::FirstMember + source::MemberStride * MaxDecayMembers +
                              MaxLegs * (decay_leg::FirstRetardation + MaxDecayMembers)];
  const int parameterCount = ParameterElements(pathList, length, chain, times, count, parameters);
  // The times in blocks that the buffers hold.
  for (int first = 0; first < count; first += 64) {
    const int block = std::min(64, count - first);
    const double* at = times + first;
    DecayChain changed;
    auto sub = [&](int m, int i) { return m * block + i; };
    auto evaluateBlock = [&](const DecayChain& c, const double* t, double* values, double* errors) {
      for (int m = 0; m < n; ++m)
        for (int i = 0; i < block; ++i) {
          const ChainValue v = n == 1 ? EvaluateDecayMemberAlone(c, t[i], differenceTolerance)
                                      : EvaluateDecayMember(c, m, t[i], differenceTolerance);
          values[sub(m, i)] = v.value;
          errors[sub(m, i)] = v.error;
        }
    };
    evaluateBlock(chain, at, centre, centreError);
    for (int p = 0; p < parameterCount; ++p) {
      const ParameterElement& parameter = parameters[p];
      const double x = pathList[parameter.element];
      const double h = x != 0 ? StepFraction * std::abs(x)
                              : (parameter.zeroScale > 0 ? StepFraction * parameter.zeroScale : ZeroStep);
      const bool canGoDown = parameter.range == Range::Free || x - h >= 0;
      const bool canGoUp = parameter.range != Range::Fraction || x + h <= 1;
      const double sign = canGoUp ? 1.0 : -1.0;  // the side of a one-sided difference
      auto read = [&](double value, double* values, double* errors) {
        const int status = ReadDecayChain(pathList, length, &changed, parameter.element, value);
        if (status != VELK_OK) return status;
        evaluateBlock(changed, at, values, errors);
        return VELK_OK;
      };
      int status = VELK_OK;
      if (canGoDown && canGoUp) {
        status = read(x + h, up, upError);
        if (status == VELK_OK) status = read(x - h, down, downError);
        if (status == VELK_OK) status = read(x + h / 2, upHalf, upHalfError);
        if (status == VELK_OK) status = read(x - h / 2, downHalf, downHalfError);
      } else {
        status = read(x + sign * h, up, upError);
        if (status == VELK_OK) status = read(x + sign * h / 2, upHalf, upHalfError);
      }
      if (status != VELK_OK) return status;
      for (int m = 0; m < n; ++m)
        for (int i = 0; i < block; ++i) {
          const int k = sub(m, i);
          double coarse, fine, noise;
          if (canGoDown && canGoUp) {
            coarse = (up[k] - down[k]) / (2 * h);
            fine = (upHalf[k] - downHalf[k]) / h;
            noise = (upError[k] + downError[k]) / (2 * h) + (upHalfError[k] + downHalfError[k]) / h;
          } else {
            coarse = sign * (up[k] - centre[k]) / h;
            fine = sign * (upHalf[k] - centre[k]) / (h / 2);
            noise = (upError[k] + centreError[k]) / h + (upHalfError[k] + centreError[k]) / (h / 2);
          }
          const double estimate = canGoDown && canGoUp ? (4 * fine - coarse) / 3 : 2 * fine - coarse;
          const int64_t row = (static_cast<int64_t>(m) * count + first + i) * length;
          gradients[row + parameter.element] = estimate;
          gradientErrors[row + parameter.element] = std::abs(fine - coarse) + 2 * noise;
        }
    }
    // A divisor d divides every value: the derivative is -value/d exactly.
    WalkRecordsWithin(PathListView{pathList, length}, [&](int32_t start) {
      if (start == 0 || pathList[start + KindElement] == decay_leg::KindCode) return true;
      const int element = start + record_layout::divisor::Divisor;
      const double d = pathList[element];
      for (int m = 0; m < n; ++m)
        for (int i = 0; i < block; ++i) {
          const int64_t row = (static_cast<int64_t>(m) * count + first + i) * length;
          gradients[row + element] = -centre[sub(m, i)] / d;
          gradientErrors[row + element] = centreError[sub(m, i)] / d;
        }
      return true;
    });
    // Time: after the start, central differences in time within the release.
    double shifted[64];
    for (int i = 0; i < block; ++i) shifted[i] = at[i];
    double ht[64];
    for (int i = 0; i < block; ++i) ht[i] = StepFraction * std::fmax(at[i] - chain.startTime, 0.0);
    auto timeValues = [&](double factor, double* values, double* errors) {
      for (int i = 0; i < block; ++i) shifted[i] = at[i] + factor * ht[i];
      evaluateBlock(chain, shifted, values, errors);
    };
    timeValues(1, up, upError);
    timeValues(-1, down, downError);
    timeValues(0.5, upHalf, upHalfError);
    timeValues(-0.5, downHalf, downHalfError);
    for (int m = 0; m < n; ++m)
      for (int i = 0; i < block; ++i) {
        const int k = sub(m, i);
        const int64_t out = static_cast<int64_t>(m) * count + first + i;
        if (!(ht[i] > 0)) {
          slopes[out] = slopeErrors[out] = 0;
          continue;
        }
        const double coarse = (up[k] - down[k]) / (2 * ht[i]);
        const double fine = (upHalf[k] - downHalf[k]) / ht[i];
        const double noise = (upError[k] + downError[k]) / (2 * ht[i]) +
                             (upHalfError[k] + downHalfError[k]) / ht[i];
        slopes[out] = (4 * fine - coarse) / 3;
        slopeErrors[out] = std::abs(fine - coarse) + 2 * noise;
      }
  }
  return VELK_OK;
}

}  // namespace velk::accurate
