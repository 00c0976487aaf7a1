// Method.  With X the capacity (the product of the three factors), the
// regimes' coefficients (velk.h; chain/read_chain.cpp) are
//   Dissolved: a M exp(-lambda t0), delay t0, pole k;
//   Depleted:  a X exp(-lambda (t0 - td)) = a X exp(M/X - 1 - lambda t0),
//              td = (M - X)/(X lambda) < t0, delay t0, pole k;
//   Plateau:   V = a X [S(t - t0) - S(t - td) + E(t - td)] / D, with
//              td = t0 + (M/X - 1 - lambda t0)/k, S the legs' step response
//              (kernel H/s), E their response to exp(-k tau) (H/(s + k)).
// The first two are first-order terms: d/da = V/a, d/dlambda = -t0 V,
// d/dt0 = -lambda V - dV/dt, d/dk the pole's sum, d/dM = V/M (Dissolved)
// or V/X (Depleted), and in Depleted d/dc_i = (1 - M/X) V/c_i.
//
// Plateau: as E' = h - k E (h the impulse response, the step kernel's time
// derivative), moving the depletion time moves the value by
//   dV/dtd = a X [S'(t - td) - E'(t - td)] / D = a X k E(t - td) / D,
// which nothing cancels (the plateau lasts longer instead of declining).
// With dtd/dk = -(td - t0)/k, dtd/dlambda = -t0/k, dtd/dM = 1/(X k),
// dtd/dt0 = 1 - lambda/k and dtd/dc_i = -M/(X k c_i):
//   d/dk = a X [dE/dk - (td - t0) E] / D,   d/dlambda = -t0 a X E / D,
//   d/dM = a X E / (X D),                   d/dt0 = a X [-h(t - t0) + (k - lambda) E] / D,
//   d/da = V/a,                             d/dc_i = V/c_i - a X E M / (X c_i D),
//   d/dt = a X [h(t - t0) - k E] / D,
// and a leg's parameter p: a X [dS(t - t0)/dp - dS(t - td)/dp + dE/dp] / D.
// Each sum (S at both times, E) is the term's own inversion with its
// derivatives (evaluation/invert_term.h): the closed form where it has one,
// else the contour sums.  The leg derivatives of S at the two times cancel
// once the plateau's end has passed (the late tail); where a derivative's
// error exceeds the tolerance of the larger of it and the value over the
// parameter the caller takes it otherwise.
#include "evaluation/solubility_gradient.h"

#include <cfloat>
#include <cmath>

#include "chain/read_chain.h"
#include "closedform/term_closed_form.h"
#include "contour/term_kernel.h"
#include "evaluation/invert_term.h"
#include "shared/record_layout.h"

namespace velk::accurate {
namespace {

namespace layout = velk::record_layout;

// The relative rounding of one product or quotient of a contribution.
constexpr double ProductRounding = 4 * DBL_EPSILON;
// Each sum need only be known to this share of the tolerance times the
// chain's value, absolutely (the step and the decline just after the
// plateau's end are far below it).
constexpr double SumShare = 0.25;

// A kernel's value and derivatives at tau, in the chain's units (times the
// term's coefficient over the divisors).
struct ScaledSums {
  Sensitivity value;
  Sensitivity at[MaxSensitivities];
};

void SumScaled(const TermKernel& kernel, double tau, double delayError, double tolerance,
               double logAbsoluteTarget, bool withRate, const BinaryScaled& coefficient,
               const BinaryScaled& divisor, ScaledSums* out) {
  Sensitivity sensitivities[MaxSensitivities];
  const TermValue inverse = InvertTermWithSensitivities(kernel, tau, delayError, tolerance,
                                                        sensitivities, logAbsoluteTarget, withRate);
  const BinaryScaled factor = coefficient / divisor;
  const double scale = std::ldexp(factor.mantissa, factor.exponent + inverse.exponent);
  auto scaled = [&](double value, double error) {
    return Sensitivity{scale * value, std::abs(scale) * error};
  };
  out->value = scaled(inverse.value, inverse.error);
  // An error in tau moves the derivatives as it moves the value: by its
  // log-derivative in time times the error.
  const double slope = sensitivities[TimeSensitivity(kernel.legCount, kernel.poleCount)].value;
  const double shift = delayError > 0 && inverse.value != 0 ? std::abs(slope / inverse.value) * delayError : 0.0;
  for (int i = 0; i < SensitivityCount(kernel); ++i)
    out->at[i] = scaled(sensitivities[i].value,
                        sensitivities[i].error + shift * std::abs(sensitivities[i].value));
}

// The plateau's part S(tau0) - S(tau0 - W) = C(afterEnd) - C(tau0) and its
// derivatives from the step response's shortfall C (closedform/
// term_closed_form.h), where both times are past the front of the one leg;
// in the chain's units.
bool ShortfallPart(const TermKernel& step, double tau0, const TimeAfterDelay& afterEnd,
                   const BinaryScaled& coefficient, const BinaryScaled& divisor, ScaledSums* out) {
  Sensitivity atStart[MaxSensitivities], atEnd[MaxSensitivities];
  const ClosedFormValue start = EvaluateStepShortfallWithSensitivities(step, tau0, atStart);
  if (!start.available) return false;
  const ClosedFormValue end = EvaluateStepShortfallWithSensitivities(step, afterEnd.tau, atEnd);
  if (!end.available) return false;
  const BinaryScaled factor = coefficient / divisor;
  const double startScale = std::ldexp(factor.mantissa, factor.exponent + start.exponent);
  const double endScale = std::ldexp(factor.mantissa, factor.exponent + end.exponent);
  // The end's time is known to afterEnd.error: C moves by its log-derivative.
  const int time = TimeSensitivity(1, 1);
  const double shift = end.value != 0 ? std::abs(atEnd[time].value / end.value) * afterEnd.error : 0.0;
  auto part = [&](const Sensitivity& e, const Sensitivity& s) {
    return Sensitivity{endScale * e.value - startScale * s.value,
                       std::abs(endScale) * (e.error + shift * std::abs(e.value)) +
                           std::abs(startScale) * s.error +
                           ProductRounding * (std::abs(endScale * e.value) + std::abs(startScale * s.value))};
  };
  out->value = part(Sensitivity{end.value, end.error}, Sensitivity{start.value, start.error});
  for (int i = 0; i < SensitivityCount(step); ++i) out->at[i] = part(atEnd[i], atStart[i]);
  return true;
}

// A derivative as a sum of contributions, each a factor times a known sum.
struct Contributions {
  double value = 0, error = 0;
  void Add(double factor, const Sensitivity& s) {
    if (factor == 0) return;  // exactly no contribution, however unknown s is
    const double part = factor * s.value;
    value += part;
    error += std::abs(factor) * s.error + ProductRounding * std::abs(part);
  }
};

}  // namespace

SolubilityRegime ReadSolubilityRegime(const double* r) {
  SolubilityRegime s;
  s.rate = r[layout::source::Rate];
  s.decay = r[layout::source::Decay];
  s.inventory = r[layout::source::Inventory];
  s.startTime = r[layout::source::StartTime];
  s.amplitude = r[layout::source::Amplitude];
  for (int i = 0; i < 3; ++i) s.capacityFactors[i] = r[layout::source::CapacityFactor1 + i];
  // The reader's rule on the reader's capacity (the same product).
  s.capacity = s.capacityFactors[0] * s.capacityFactors[1] * s.capacityFactors[2];
  const SolubilityDepletion rule = DepletionOf(s.rate, s.decay, s.inventory, s.startTime, s.capacity);
  const double depletion = rule.time, t0 = s.startTime;
  s.kind = rule.firstOrder || depletion <= 0 ? SolubilityRegime::Dissolved
           : depletion < t0                  ? SolubilityRegime::Depleted
           : depletion > t0                  ? SolubilityRegime::Plateau
                                             : SolubilityRegime::AtStart;
  return s;
}

void AddFirstOrderRegime(const SolubilityRegime& regime, const ScaledTermSensitivities& term,
                         double* gradient, double* gradientErrors) {
  auto add = [&](int element, double factor, const Sensitivity& s) {
    if (factor == 0) return;
    gradient[element] += factor * s.value;
    gradientErrors[element] += std::abs(factor) * s.error + ProductRounding * std::abs(factor * s.value);
  };
  add(layout::source::Rate, 1, term.rateSlope);
  add(layout::source::Amplitude, 1 / regime.amplitude, term.value);
  add(layout::source::Decay, -regime.startTime, term.value);
  add(layout::source::StartTime, -regime.decay, term.value);
  add(layout::source::StartTime, -1, term.timeSlope);
  if (regime.kind == SolubilityRegime::Dissolved) {
    add(layout::source::Inventory, 1 / regime.inventory, term.value);
    return;
  }
  add(layout::source::Inventory, 1 / regime.capacity, term.value);
  const double excess = 1 - regime.inventory / regime.capacity;
  for (int i = 0; i < 3; ++i)
    add(layout::source::CapacityFactor1 + i, excess / regime.capacityFactors[i], term.value);
}

void PlateauGradient(const ChainModel& model, const SolubilityRegime& regime, double time,
                     double tolerance, double acceptance, const ChainValue& value,
                     WorkBudget& budget,
                     double* gradient, double* gradientErrors, double* slope, double* slopeError,
                     PlateauElements* elements) {
  const SourceTerm& plateau = model.terms[0];
  const SourceTerm& decline = model.terms[1];
  const double t0 = plateau.delay, width = plateau.plateauWidth;
  const double k = regime.rate, lambda = regime.decay, M = regime.inventory, X = regime.capacity;
  const double stepPole = 0.0;
  const TermKernel step{model.legs, model.legCount, &stepPole, 1, 0.0, &budget};
  const TermKernel declining{model.legs, model.legCount, decline.poles, 1, 0.0, &budget};
  const int timeIndex = TimeSensitivity(model.legCount, 1);
  const int poleIndex = PoleSensitivity(model.legCount, 0);

  // S and h at t - t0; S and E at t - td once the plateau has ended.
  static_assert(sizeof(ScaledSums) < 64 * 1024, "the sums live on the stack");
  ScaledSums atStart, stepAtEnd, declineAtEnd;
  // The time after the depletion, exactly where it is formed in
  // double-double, with its error.
  const TimeAfterDelay afterEnd = TermTime(decline, time);
  const bool started = time - t0 > 0, ended = afterEnd.tau > 0;
  // In the terms' units (the two share their coefficient a X); a value
  // reported as 0 is known to the underflow limit.
  const double logTarget = std::log(SumShare * tolerance) +
                           std::fmax(std::log(value.value), LogUnderflowLimit) -
                           plateau.logCoefficient + model.logDivisor;
  if (started)
    SumScaled(step, time - t0, 0.0, tolerance, logTarget, false, plateau.coefficient,
              model.divisor, &atStart);
  if (ended) {
    SumScaled(step, afterEnd.tau, afterEnd.error, tolerance, logTarget, false,
              plateau.coefficient, model.divisor, &stepAtEnd);
    SumScaled(declining, afterEnd.tau, afterEnd.error, tolerance, logTarget, true,
              decline.coefficient, model.divisor, &declineAtEnd);
  }
  const Sensitivity none{0.0, 0.0};
  const Sensitivity& impulseAtStart = started ? atStart.at[timeIndex] : none;
  const Sensitivity& E = ended ? declineAtEnd.value : none;
  const Sensitivity& rateOfE = ended ? declineAtEnd.at[poleIndex] : none;
  const Sensitivity V{value.value, value.error};

  elements->count = 0;
  auto finish = [&](int recordStart, int offset, double parameter, const Contributions& c) {
    const int element = recordStart + offset;
    gradient[element] = c.value;
    gradientErrors[element] = c.error;
    const double scale = std::abs(c.value) + (parameter != 0 ? std::abs(value.value / parameter) : 0.0);
    const int i = elements->count++;
    elements->recordStart[i] = recordStart;
    elements->offset[i] = offset;
    // A value reported as 0 below the underflow limit: its derivatives are
    // known at that limit (over the parameter).
    const bool belowLimit =
        value.value == 0 && c.error * (parameter != 0 ? std::abs(parameter) : 1.0) <= UnderflowLimit;
    elements->resolved[i] = std::isfinite(c.value) && (c.error <= acceptance * scale || belowLimit);
  };
  // The source's parameters (its record starts the list).
  {
    Contributions rate, decay, inventory, start, amplitude;
    rate.Add(1, rateOfE);
    rate.Add(-width, E);
    decay.Add(-t0, E);
    inventory.Add(1 / X, E);
    start.Add(-1, impulseAtStart);
    start.Add(k - lambda, E);
    amplitude.Add(1 / regime.amplitude, V);
    finish(0, layout::source::Rate, k, rate);
    finish(0, layout::source::Decay, lambda, decay);
    finish(0, layout::source::Inventory, M, inventory);
    finish(0, layout::source::StartTime, t0, start);
    finish(0, layout::source::Amplitude, regime.amplitude, amplitude);
    for (int i = 0; i < 3; ++i) {
      Contributions factor;
      factor.Add(1 / regime.capacityFactors[i], V);
      factor.Add(-M / (X * regime.capacityFactors[i]), E);
      finish(0, layout::source::CapacityFactor1 + i, regime.capacityFactors[i], factor);
    }
  }
  // Every leg's parameters: S at both times and E.  Where the two step
  // responses cancel (the late tail) the plateau's part S(t - t0) - S(t -
  // td) comes also from its own kernel (1 - exp(-s W))/s on one contour,
  // whose derivatives do not cancel; each takes the better known.
  auto legs = [&](const ScaledSums* boxed, const TermKernel& boxKernel) {
    auto legDerivative = [&](int index, int boxedIndex) {
      Contributions c;
      if (started) c.Add(1, atStart.at[index]);
      if (ended) {
        c.Add(-1, stepAtEnd.at[index]);
        c.Add(1, declineAtEnd.at[index]);
      }
      if (!boxed) return c;
      Contributions fromBox;
      fromBox.Add(1, boxed->at[boxedIndex]);
      fromBox.Add(1, declineAtEnd.at[index]);
      return fromBox.error < c.error ? fromBox : c;
    };
    bool resolved = true;
    for (int l = 0; l < model.legCount; ++l) {
      const Leg& leg = model.legs[l];
      const double parameters[LegParameterCount] = {leg.velocity, leg.dispersivity, leg.retardation,
                                                    leg.decay, leg.length};
      for (int p = 0; p < LegParameterCount; ++p) {
        const int index = LegSensitivity(l, static_cast<LegParameter>(p));
        finish(leg.recordStart, layout::leg::Velocity + p, parameters[p], legDerivative(index, index));
        resolved = resolved && elements->resolved[elements->count - 1];
      }
      const double storage[MatrixParameterCount] = {
          leg.kind == LegKind::MobileImmobile ? leg.exchangeRate : leg.halfAperture,
          leg.kind == LegKind::MobileImmobile ? leg.immobileCapacity : leg.matrixPorosity,
          leg.matrixDiffusivity, leg.matrixRetardation, leg.matrixDepth};
      for (int p = 0; p < StorageParameterCount(leg); ++p) {
        finish(leg.recordStart, layout::matrix_leg::HalfAperture + p, storage[p],
               legDerivative(StorageSensitivity(step, l, p), StorageSensitivity(boxKernel, l, p)));
        resolved = resolved && elements->resolved[elements->count - 1];
      }
    }
    return resolved;
  };
  const TermKernel boxKernel{model.legs, model.legCount, nullptr, 0, width, &budget};
  const int legsFrom = elements->count;
  if (!legs(nullptr, boxKernel) && ended) {
    ScaledSums boxed;
    // Through one leg past its front at both ends the part is C(t - td) -
    // C(t - t0), C the step response's shortfall, in closed form; else the
    // plateau's kernel on one contour.
    if (!ShortfallPart(step, time - t0, afterEnd, plateau.coefficient, model.divisor, &boxed))
      SumScaled(boxKernel, time - t0, afterEnd.error, tolerance, logTarget, false,
                plateau.coefficient, model.divisor, &boxed);
    elements->count = legsFrom;
    legs(&boxed, boxKernel);
  }
  Contributions timeSlope;
  timeSlope.Add(1, impulseAtStart);
  timeSlope.Add(-k, E);
  *slope = timeSlope.value;
  *slopeError = timeSlope.error;
  elements->slopeResolved =
      std::isfinite(timeSlope.value) &&
      timeSlope.error <= acceptance * (std::abs(timeSlope.value) + std::abs(value.value / time));
}

}  // namespace velk::accurate
