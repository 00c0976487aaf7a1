#include "decay/member_analysis.h"

#include <cmath>
#include <limits>

#include "decay/member_transforms.h"

namespace velk::accurate {
namespace {

constexpr double Pi = 3.14159265358979323846;
// The most steps of the saddle point's search, and the largest, in
// log(x - focus).
constexpr int SaddleSteps = 120;
constexpr double Decade = 2.302585092994046;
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
                              const Singularity* singular, int count, double start) {
  MemberSaddle result{};
  if (count == 0) {  // nothing released reaches this member
    result.zero = true;
    return result;
  }
  double focus = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < count; ++i) focus = std::fmax(focus, singular[i].x);
  result.focus = focus;
  const double unit = 1 / tau;
  auto phi = [&](double x) {
    ++result.evaluations;
    return x * tau + LogTransform(chain, member, x);
  };
  ++result.evaluations;
  if (!std::isfinite(LogTransform(chain, member, focus + unit))) {
    result.zero = true;
    return result;
  }
  // phi' = 0 in y = log(x - focus) by Newton's method on phi'(y), whose
  // derivative is phi'' (x - focus), from y = log(start): each step from
  // one central difference of three values; steps of at most a decade until
  // phi' has changed sign, bisection of the bracket where a step leaves it.
  double y = std::log(start > 0 ? start : unit), low = -INFINITY, high = INFINITY;
  double at = 0, curvature = 0;
  for (int i = 0; i < SaddleSteps; ++i) {
    const double offset = std::exp(y), x = focus + offset, h = MemberSlopeStep * offset;
    const double below = phi(x - h), above = phi(x + h);
    at = phi(x);
    const double slope = (above - below) / (2 * h);
    curvature = (above - 2 * at + below) / (h * h);
    if (slope < 0) low = y; else high = y;
    double step = curvature > 0 && std::isfinite(curvature) ? -slope / (curvature * offset)
                  : slope < 0                                 ? Decade
                                                              : -Decade;
    if (!std::isfinite(step)) step = slope < 0 ? Decade : -Decade;
    step = std::fmax(-Decade, std::fmin(Decade, step));
    double next = y + step;
    if (std::isfinite(low) && std::isfinite(high) && !(next > low && next < high))
      next = 0.5 * (low + high);
    const bool settled = std::abs(next - y) < 0.5 * SaddleWidth ||
                         (std::isfinite(low) && std::isfinite(high) && high - low < SaddleWidth);
    if (settled) break;
    y = next;
  }
  result.saddle = focus + std::exp(y);
  result.phi = at;
  result.logValue = at - std::log(std::sqrt(2 * Pi * std::fmax(curvature, 1e-300)));
  return result;
}

}  // namespace velk::accurate
