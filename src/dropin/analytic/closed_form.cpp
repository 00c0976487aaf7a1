// Method.  The walk classifies the records: kind 0 a source (rate k, decay
// lambda, inventory M, start t0, amplitude a), kind < 0 a divisor by element 2
// (a solubility-limited record included: this mode does not recognise it as
// a source), kind > 0 a leg (v, alpha, R, mu, L), whose dispersivity is raised
// to DispersivityFloorFactor*L when smaller.  D is the product of the
// divisors, in chain order from 1.
//
// Source alone, t > t0:
//   r = (((exp(-(lambda*t0) - (t - t0)*k)*(1/D))*a)*M
// Source and one leg, tau = t - t0 > 0:
//   X = ((L*L)*R)/(((alpha*v)*tau)*4),  Y = (v*tau)/((R*alpha)*4)
//   E = ((L/(alpha + alpha) - (mu*tau + lambda*t0)) - X) - Y,  d = Y - (k - mu)*tau
//   d > 0:  U1 = sqrt X - sqrt d,  U2 = sqrt X + sqrt d
//           U2 > 10 and U1 < -10: r = (((exp(U1*U1 + E)*(1/D))*a)*M
//             (erfc(U1) taken as 2, the U2 term negligible)
//           else: r = ((((exp(E)*(G(U1) + G(U2)))*(1/D))*a)*M)*0.5
//   d <= 0: r = (((exp(E)*ScaledErfcRe(sqrt X, sqrt((k - mu)*tau - Y)))*(1/D))*a)*M
// This is the output at distance L of advection-dispersion with retardation
// and decay fed by the source's release a*M*exp(-lambda*t0)*exp(-k*(t - t0)),
// divided by D; the exponentials of the two erfc terms are folded into E.
// For d < 0 the arguments continue into the conjugate pair sqrt X -+ i*sqrt(-d).
#include "analytic/closed_form.h"

#include <cmath>
#include <cstdint>

#include "shared/compare.h"
#include "base/constants.h"
#include "base/result_floor.h"
#include "analytic/error_function.h"
#include "shared/path_walk.h"
#include "shared/record_layout.h"

namespace velk {
namespace {

// A dispersivity below this fraction of the leg's length is raised to it, so
// that the formulas never divide by a zero dispersivity.
constexpr double DispersivityFloorFactor = 1e-10;

// Beyond these arguments erfc(U1) is 2 and the U2 term vanishes.
constexpr double LargeErfcArgument = 10.0;

struct ClosedFormChain {
  int32_t sourceCount = 0;
  int32_t legCount = 0;
  double divisor = 1.0;
  // The source.
  double releaseRate = 0.0;
  double decay = 0.0;
  double inventory = 0.0;
  double startTime = 0.0;
  double amplitude = 0.0;
  // The leg.
  double velocity = 0.0;
  double dispersivity = 0.0;
  double retardation = 0.0;
  double legDecay = 0.0;
  double length = 0.0;
};

void ClassifyForClosedForm(const double* record, ClosedFormChain& chain) {
  switch (ClassifyRecord(record[KindElement])) {
    case RecordKind::ExponentialSource: {
      namespace source = record_layout::source;
      chain.sourceCount = chain.sourceCount + 1;
      chain.releaseRate = record[source::Rate];
      chain.decay = record[source::Decay];
      chain.inventory = record[source::Inventory];
      chain.startTime = record[source::StartTime];
      chain.amplitude = record[source::Amplitude];
      return;
    }
    case RecordKind::SolubilityLimitedSource:
    case RecordKind::DivisorPath:
      // A solubility-limited record's rate constant sits where a divisor's
      // divisor does.
      chain.divisor = chain.divisor * record[record_layout::divisor::Divisor];
      return;
    case RecordKind::DispersivePath: {
      namespace leg = record_layout::leg;
      chain.legCount = chain.legCount + 1;
      chain.velocity = record[leg::Velocity];
      chain.dispersivity = record[leg::Dispersivity];
      chain.retardation = record[leg::Retardation];
      chain.legDecay = record[leg::Decay];
      chain.length = record[leg::Length];
      if (IsGreater(DispersivityFloorFactor * chain.length, chain.dispersivity)) {
        chain.dispersivity = DispersivityFloorFactor * chain.length;
      }
      return;
    }
  }
}

double SourceAlone(double t, const ClosedFormChain& c) {
  if (IsLessOrEqual(t, c.startTime)) return NoOutput;
  const double release = std::exp(-(c.decay * c.startTime) - (t - c.startTime) * c.releaseRate);
  return ApplyResultFloor(((release * (1.0 / c.divisor)) * c.amplitude) * c.inventory);
}

double SourceAndLeg(double t, const ClosedFormChain& c) {
  if (IsLessOrEqual(t, c.startTime)) return NoOutput;
  const double tau = t - c.startTime;
  const double alpha = c.dispersivity;
  const double x = ((c.length * c.length) * c.retardation) / (((alpha * c.velocity) * tau) * 4.0);
  const double y = (c.velocity * tau) / ((c.retardation * alpha) * 4.0);
  const double exponent =
      ((c.length / (alpha + alpha) - (c.legDecay * tau + c.decay * c.startTime)) - x) - y;
  const double discriminant = y - (c.releaseRate - c.legDecay) * tau;
  const double scale = 1.0 / c.divisor;

  double r;
  if (IsGreater(discriminant, 0.0)) {
    const double u1 = std::sqrt(x) - std::sqrt(discriminant);
    const double u2 = std::sqrt(x) + std::sqrt(discriminant);
    if (IsGreater(u2, LargeErfcArgument) && IsLess(u1, -LargeErfcArgument)) {
      r = ((std::exp(u1 * u1 + exponent) * scale) * c.amplitude) * c.inventory;
    } else {
      r = ((((std::exp(exponent) * (ScaledErfc(u1) + ScaledErfc(u2))) * scale) * c.amplitude) *
           c.inventory) * 0.5;
    }
  } else {
    const double p = std::sqrt(x);
    const double q = std::sqrt((c.releaseRate - c.legDecay) * tau - y);
    r = (((std::exp(exponent) * ScaledErfcRe(p, q)) * scale) * c.amplitude) * c.inventory;
  }
  return ApplyResultFloor(r);
}

}  // namespace

double EvaluateClosedForm(double time, PathListView list) {
  ClosedFormChain chain;
  const WalkEnd end = WalkPathList(list, [&](int32_t start) {
    ClassifyForClosedForm(list.elements + start, chain);
    return true;
  });
  if (end == WalkEnd::Malformed) return MalformedPathList;
  if (chain.sourceCount == 1 && chain.legCount == 1) return SourceAndLeg(time, chain);
  if (chain.sourceCount == 1 && chain.legCount == 0) return SourceAlone(time, chain);
  return ClosedFormUnsupported;
}

}  // namespace velk
