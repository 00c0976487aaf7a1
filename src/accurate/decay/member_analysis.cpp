#include "decay/member_analysis.h"

#include <cmath>
#include <limits>

#include "decay/member_transforms.h"

namespace velk::accurate {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int SaddleBisections = 80;
// The saddle is wanted to this relative width of x - focus: the contour
// needs its place roughly.
constexpr double SaddleWidth = 2e-3;

}  // namespace

int FirstFeeding(const DecayChain& chain, int member) {
  int first = member;
  while (first > 0 && chain.members[first - 1].branching * chain.members[first - 1].decay > 0) --first;
  return first;
}

double LogTransform(const DecayChain& chain, int member, double x) {
  MemberTransforms<double> t;
  const int first = FirstFeeding(chain, member);
  EvaluateMemberTransforms<double>(chain, first, member - first + 1, Complex<double>{x, 0.0}, &t);
  const double size = Modulus(t.values[member - first]);
  return size > 0 ? t.exponent.re + std::log(size) : -std::numeric_limits<double>::infinity();
}

void LogTransforms(const DecayChain& chain, int first, int count, double x, double* out) {
  MemberTransforms<double> t;
  EvaluateMemberTransforms<double>(chain, first, count, Complex<double>{x, 0.0}, &t);
  for (int n = 0; n < count; ++n) {
    const double size = Modulus(t.values[n]);
    out[n] = size > 0 ? t.exponent.re + std::log(size) : -std::numeric_limits<double>::infinity();
  }
}

// Of the members that feed this one (itself, and those whose decays reach
// it, every branching and decay constant on the way not 0): the release
// poles of those whose inventory is not 0 from the start on (held, or grown
// in), and the legs' branch points of those that are in the legs (released,
// or grown in there from a member that is); a member that is neither adds
// nothing.
int Singularities(const DecayChain& chain, int member, Singularity* out) {
  int count = 0;
  bool held = false, carried = false;
  const int firstFeeding = FirstFeeding(chain, member);
  for (int j = firstFeeding; j <= member; ++j) {
    const DecayMember& m = chain.members[j];
    const bool fed = j > firstFeeding;
    held = chain.startInventory[j] > 0 || (held && fed);
    carried = (held && m.rate > 0) || (carried && fed);
    if (held && m.decay + m.rate > 0) out[count++] = Singularity{-(m.decay + m.rate), true};
    if (!carried) continue;
    for (int l = 0; l < chain.legCount; ++l) {
      const DecayLeg& leg = chain.legs[l];
      out[count++] = Singularity{-m.decay - leg.velocity / (4 * leg.dispersivity * leg.retardation[j]), false};
    }
  }
  return count;
}

MemberSaddle FindMemberSaddle(const DecayChain& chain, int member, double tau,
                              const Singularity* singular, int count) {
  MemberSaddle result{};
  if (count == 0) {  // nothing released reaches this member
    result.zero = true;
    return result;
  }
  double focus = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < count; ++i) focus = std::fmax(focus, singular[i].x);
  result.focus = focus;
  const double unit = 1 / tau;
  auto phi = [&](double x) { return x * tau + LogTransform(chain, member, x); };
  auto slope = [&](double offset) {
    const double h = MemberSlopeStep * offset;
    return (phi(focus + offset + h) - phi(focus + offset - h)) / (2 * h);
  };
  if (!std::isfinite(LogTransform(chain, member, focus + unit))) {
    result.zero = true;
    return result;
  }
  // Bracket phi' = 0 in log(x - focus).
  double low = std::log(unit), high = std::log(unit);
  for (int i = 0; i < 40 && slope(std::exp(low)) > 0; ++i) low -= std::log(10.0);
  for (int i = 0; i < 40 && slope(std::exp(high)) < 0; ++i) high += std::log(10.0);
  for (int i = 0; i < SaddleBisections && high - low > SaddleWidth; ++i) {
    const double mid = 0.5 * (low + high);
    if (slope(std::exp(mid)) < 0) low = mid; else high = mid;
  }
  const double saddleOffset = std::exp(0.5 * (low + high));
  const double saddle = focus + saddleOffset;
  const double h = MemberSlopeStep * saddleOffset;
  const double curvature =
      std::fmax((phi(saddle + h) - 2 * phi(saddle) + phi(saddle - h)) / (h * h), 1e-300);
  result.saddle = saddle;
  result.phi = phi(saddle);
  result.logValue = result.phi - std::log(std::sqrt(2 * Pi * curvature));
  return result;
}

}  // namespace velk::accurate
