// Reading a path list into the chain model.
//
// Records are visited in the drop-in library's order (chain/record_walk.h),
// so both engines read a list alike; unlike the drop-in, nothing outside the
// list is read, every record must lie inside it and be long enough for its
// kind, every value must be finite and every parameter physical, or the
// chain is refused with a status.
//
// Sources multiply into the terms: a first-order source (k, lambda, M, t0, a)
// multiplies every term's coefficient by a*M*exp(-lambda*t0), adds t0 to its
// delay and a pole k.  A solubility-limited source, which must come first,
// starts the terms by its regime (velk.h): a plateau a*X from t0 to the
// depletion time td, as the term a*X*(1 - exp(-s*(td - t0)))/s delayed by
// t0, followed by the first-order decline a*X/(s + k) delayed by td; or a
// single first-order term when the excess is gone before t0 or never
// existed.  The depletion time follows the single-call rule of the drop-in
// library's Manypath (velk.h gives it).
#include "chain/read_chain.h"

#include "chain/leg_transfer.h"
#include "chain/record_walk.h"
#include "decay/read_decay_chain.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "numeric/double_double.h"

#include "shared/path_list.h"
#include "shared/record_layout.h"
#include "shared/record_kind_table.h"
#include "velk.h"

namespace velk::accurate {
namespace {

namespace layout = velk::record_layout;
namespace records = velk::records;

// Relative rounding of a source coefficient a*M*exp(-lambda*t0) beyond that
// of a rounded exponent (lambda*t0 itself is taken exactly).
constexpr double CoefficientRounding = 4 * DBL_EPSILON;
// Absolute rounding of a depletion time, relative to its size.
constexpr double DepletionRounding = 8 * DBL_EPSILON;
// Absolute rounding of a depletion time formed in double-double, relative to
// the size of its parts (a dozen double-double operations, each within a
// few units of 2^-104).
constexpr double DoubleDoubleDepletionRounding = 32 * DoubleDoubleUnitRoundoff;

// The depletion time t0 + (M - X - X lambda t0)/(X k), X = c1 c2 c3, in
// double-double: a release that declines from td onwards moves by its
// log-derivative times td's rounding, which in double (some 1e-12 of a
// depletion time of 1e4) would outweigh a tolerance near 1e-14.
struct DepletionTime {
  dd_real time;
  double error;  // absolute
};
DepletionTime DepletionInDoubleDouble(double k, double lambda, double inventory, double t0,
                                      const double* capacityFactors) {
  const dd_real capacity = dd_real(capacityFactors[0]) * capacityFactors[1] * capacityFactors[2];
  const dd_real decayedBeforeStart = capacity * lambda * t0;
  const dd_real time = dd_real(t0) + (dd_real(inventory) - capacity - decayedBeforeStart) / (capacity * k);
  const double size = std::abs(t0) + (inventory + to_double(capacity) + std::abs(to_double(decayedBeforeStart))) /
                                         (to_double(capacity) * k);
  return DepletionTime{time, DoubleDoubleDepletionRounding * size};
}

bool AllFinite(const double* record, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(record[i])) return false;
  return true;
}

// Multiplies every term by a first-order release coefficient/(s + rate)
// delayed by delay; exponentSize is the size of a rounded exponent in the
// coefficient's exponential (its absolute rounding is the coefficient's
// relative rounding), 0 when the exponent was taken exactly.  The
// coefficient is carried with its binary exponent, so a product of factors
// beyond the double range stays exact.
int MultiplyFirstOrder(ChainModel* model, BinaryScaled coefficient, double exponentSize,
                       double delay, double rate, int source) {
  for (int i = 0; i < model->termCount; ++i) {
    SourceTerm& term = model->terms[i];
    if (term.poleCount == MaxPolesPerTerm) return VELK_ERROR_TOO_MANY_RECORDS;
    term.poleSource[term.poleCount] = source;
    term.coefficient = term.coefficient * coefficient;
    term.coefficientError += CoefficientRounding + DBL_EPSILON * exponentSize;
    if (term.delay != 0 && delay != 0) term.delayError += DBL_EPSILON * std::abs(term.delay + delay);
    term.delay += delay;
    term.poles[term.poleCount++] = rate;
  }
  return VELK_OK;
}

int ReadFirstOrderSource(const double* r, int start, ChainModel* model) {
  const double k = r[layout::source::Rate], lambda = r[layout::source::Decay];
  const double inventory = r[layout::source::Inventory];
  const double t0 = r[layout::source::StartTime], a = r[layout::source::Amplitude];
  if (k < 0 || lambda < 0 || inventory < 0 || a < 0) return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
  if (model->sourceCount == MaxPolesPerTerm) return VELK_ERROR_TOO_MANY_RECORDS;
  const BinaryScaled factor =
      ScaledOf(a) * ScaledOf(inventory) * ScaledExpOfNegativeProduct(lambda, t0);
  model->sources[model->sourceCount] = FirstOrderSource{start, k, lambda, inventory, t0, a, factor};
  return MultiplyFirstOrder(model, factor, 0.0, t0, k, model->sourceCount++);
}

// The solubility-limited source's regime and terms; the model holds the
// single unit term when it is called (the source is the first record).
int ReadSolubilityLimitedSource(const double* r, ChainModel* model) {
  const double k = r[layout::source::Rate], lambda = r[layout::source::Decay];
  const double inventory = r[layout::source::Inventory];
  const double t0 = r[layout::source::StartTime], a = r[layout::source::Amplitude];
  const double capacity = r[layout::source::CapacityFactor1] *
                          r[layout::source::CapacityFactor2] *
                          r[layout::source::CapacityFactor3];
  if (!(k > 0) || lambda < 0 || !(inventory > 0) || a < 0 || !(capacity > 0))
    return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
  if (!std::isfinite(capacity)) return VELK_ERROR_NON_FINITE_PARAMETER;

  const SolubilityDepletion rule = DepletionOf(k, lambda, inventory, t0, capacity);
  double depletion = rule.time;
  model->solubilityStart = 0;
  if (rule.firstOrder || depletion <= 0)
    return MultiplyFirstOrder(model,
                              ScaledOf(a) * ScaledOf(inventory) * ScaledExpOfNegativeProduct(lambda, t0),
                              0.0, t0, k, -1);
  if (depletion < t0)
    return MultiplyFirstOrder(
        model, ScaledOf(a) * ScaledOf(capacity) * ScaledExp(-lambda * (t0 - depletion)),
        std::abs(lambda * (t0 - depletion)), t0, k, -1);

  // Plateau from t0 to td, then the first-order decline from td.  Where the
  // excess outlasts t0, td is formed in double-double and carried as its
  // double and the rest (the decline's delay, the plateau's width).
  double depletionLow = 0, widthLow = 0, depletionError = DepletionRounding * depletion;
  double width = depletion - t0;
  if (depletion > t0 && inventory - capacity * lambda * t0 > capacity) {
    const DepletionTime precise =
        DepletionInDoubleDouble(k, lambda, inventory, t0, r + layout::source::CapacityFactor1);
    const dd_real preciseWidth = precise.time - t0;
    if (to_double(preciseWidth) > 0) {
      depletion = precise.time.x[0];
      depletionLow = precise.time.x[1];
      width = preciseWidth.x[0];
      widthLow = preciseWidth.x[1];
      depletionError = precise.error;
    }
  }
  model->termCount = 0;
  if (depletion > t0) {
    SourceTerm& plateau = model->terms[model->termCount++];
    plateau = SourceTerm{ScaledOf(a) * ScaledOf(capacity), t0, 0, {}, {}, width, CoefficientRounding,
                         depletionError};
    plateau.plateauWidthLow = widthLow;
  }
  SourceTerm& decline = model->terms[model->termCount++];
  decline = SourceTerm{ScaledOf(a) * ScaledOf(capacity), depletion, 1, {k}, {-1}, 0, CoefficientRounding,
                       depletionError};
  decline.delayLow = depletionLow;
  return VELK_OK;
}

// The two branch points of a mobile-immobile leg: the zeros of
// 1 + (4 alpha/v) q, with y = s + mu the roots of the quadratic
// (1 + S R y)(beta y + omega) + S beta omega y = 0 (S = 4 alpha/v), one
// between the pole of q at y = -omega/beta and 0, one left of the pole.
// Returns the rightmost; *farther gets the other.
// Bisection steps for a real singular point.
constexpr int BranchBisections = 200;

double ExchangeBranchPoint(const Leg& leg, double* farther) {
  const double S = 4 * leg.dispersivity / leg.velocity;
  const double b = leg.immobileCapacity, w = leg.exchangeRate, R = leg.retardation;
  const double qa = S * R * b, qb = b + S * R * w + S * b * w, qc = w;
  const double root = std::sqrt(qb * qb - 4 * qa * qc);  // positive: two real roots
  // Both roots are negative; the pair written without cancellation.
  const double nearer = -2 * qc / (qb + root), further = -(qb + root) / (2 * qa);
  *farther = further - leg.decay;
  return nearer - leg.decay;
}

// A finite matrix's q = R y + A sqrt(y) tanh(c sqrt(y)) is even in sqrt(y),
// so analytic at y = 0; on y < 0 it is the real R y - A s tan(c s),
// s = sqrt(-y), with poles where c s = pi/2, 3 pi/2, ...  Between 0 and the
// first pole it falls from 0 to -infinity, so 1 + (4 alpha/v) q vanishes
// once there: the leg's rightmost singularity, a branch point (found by
// bisection in s); the first pole is the next singular point.
constexpr double HalfPi = 1.57079632679489661923;
void FiniteMatrixSingularities(Leg* leg) {
  const double S = 4 * leg->dispersivity / leg->velocity, R = leg->retardation;
  const double A = leg->matrixCoefficient, c = leg->matrixDepthFactor;
  double low = 0, high = HalfPi / c;
  for (int i = 0; i < BranchBisections; ++i) {
    const double root = 0.5 * (low + high);
    if (root <= low || root >= high) break;
    const double f = 1 + S * (-R * root * root - A * root * std::tan(c * root));
    if (f > 0) low = root; else high = root;
  }
  leg->branchPoint = -low * low - leg->decay;
  leg->farSingularity = -(HalfPi / c) * (HalfPi / c) - leg->decay;
}

int ReadLeg(const double* r, int start, ChainModel* model) {
  const double v = r[layout::leg::Velocity], alpha = r[layout::leg::Dispersivity];
  const double retardation = r[layout::leg::Retardation], mu = r[layout::leg::Decay];
  const double length = r[layout::leg::Length];
  if (alpha == 0) return VELK_ERROR_ZERO_DISPERSIVITY;
  if (!(v > 0) || !(alpha > 0) || !(retardation > 0) || mu < 0 || !(length > 0))
    return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
  if (model->legCount == MaxLegs) return VELK_ERROR_TOO_MANY_RECORDS;
  Leg& leg = model->legs[model->legCount++];
  leg.velocity = v;
  leg.dispersivity = alpha;
  leg.retardation = retardation;
  leg.decay = mu;
  leg.length = length;
  leg.peclet = length / (2 * alpha);
  leg.spread = 4 * alpha * retardation / v;
  leg.branchPoint = -mu - 1 / leg.spread;
  leg.arrival = retardation * length / v;
  leg.recordStart = start;
  leg.kind = LegKind::Dispersive;
  leg.matrixCoefficient = leg.matrixDepthFactor = leg.exchangeRate = leg.immobileCapacity = 0;
  leg.halfAperture = leg.matrixDiffusivity = leg.matrixRetardation = 1;
  leg.matrixPorosity = leg.matrixDepth = 0;
  leg.farSingularity = std::numeric_limits<double>::quiet_NaN();
  if (r[KindElement] == layout::matrix_leg::KindCode) {
    const double aperture = r[layout::matrix_leg::HalfAperture];
    const double porosity = r[layout::matrix_leg::MatrixPorosity];
    const double diffusivity = r[layout::matrix_leg::MatrixDiffusivity];
    const double matrixRetardation = r[layout::matrix_leg::MatrixRetardation];
    const double depth = r[layout::matrix_leg::MatrixDepth];
    if (!(aperture > 0) || porosity < 0 || porosity > 1 || !(diffusivity > 0) ||
        !(matrixRetardation > 0) || depth < 0)
      return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
    leg.halfAperture = aperture;
    leg.matrixDiffusivity = diffusivity;
    leg.matrixRetardation = matrixRetardation;
    leg.matrixPorosity = porosity;
    leg.matrixDepth = depth;
    leg.matrixCoefficient = porosity * std::sqrt(diffusivity * matrixRetardation) / aperture;
    leg.matrixDepthFactor = depth * std::sqrt(matrixRetardation / diffusivity);
    if (leg.matrixCoefficient > 0) {  // without a matrix term it is the dispersive leg
      leg.kind = LegKind::MatrixDiffusion;
      if (leg.matrixDepthFactor == 0) {
        // sqrt(s + mu) branches at -mu; a weak matrix leaves the dispersive
        // leg's near-singularity just off the cut.
        leg.farSingularity = leg.branchPoint;
        leg.branchPoint = -mu;
      } else {
        FiniteMatrixSingularities(&leg);
      }
    }
  } else if (r[KindElement] == layout::exchange_leg::KindCode) {
    const double rate = r[layout::exchange_leg::ExchangeRate];
    const double capacity = r[layout::exchange_leg::ImmobileCapacity];
    if (rate < 0 || capacity < 0) return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
    if (rate > 0 && capacity > 0) {  // without exchange it is the dispersive leg
      leg.kind = LegKind::MobileImmobile;
      leg.exchangeRate = rate;
      leg.immobileCapacity = capacity;
      leg.branchPoint = ExchangeBranchPoint(leg, &leg.farSingularity);
    }
  }
  if (!std::isfinite(leg.peclet) || !std::isfinite(leg.spread) || !(leg.spread > 0))
    return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
  return VELK_OK;
}

}  // namespace

SolubilityDepletion DepletionOf(double k, double lambda, double inventory, double t0, double capacity) {
  const double excessFraction = (inventory - capacity) / inventory;
  const double dissolvedFraction = capacity / inventory;
  const double decayedBeforeStart = dissolvedFraction * lambda * t0;
  if (inventory - capacity * lambda * t0 > capacity)
    return {false, t0 + (excessFraction - decayedBeforeStart) / (dissolvedFraction * k)};
  if (lambda * t0 == 0) return {true, 0.0};
  return {false, excessFraction * t0 / decayedBeforeStart};
}

int ReadChain(const double* pathList, int length, ChainModel* model, int overrideStart,
              const double* overrideRecord) {
  model->legCount = 0;
  model->termCount = 1;
  model->terms[0] = SourceTerm{ScaledOf(1.0), 0.0, 0, {}, {}, 0.0, 0.0, 0.0};
  model->sourceCount = 0;
  model->solubilityStart = -1;
  model->divisor = ScaledOf(1.0);
  if (!std::isfinite(pathList[LengthElement])) return VELK_ERROR_NON_FINITE_PARAMETER;

  int status = VELK_OK;
  const WalkEnd end = WalkRecordsWithin(PathListView{pathList, length}, [&](int32_t start) {
    const double* record = start == overrideStart && overrideRecord ? overrideRecord : pathList + start;
    // The record's own length (element 1) and its kind's needs must fit.
    if (start + 2 > length || !AllFinite(record, 2)) {
      status = start + 2 > length ? VELK_ERROR_MALFORMED_PATH_LIST : VELK_ERROR_NON_FINITE_PARAMETER;
      return false;
    }
    if (IsDecayChainKind(record[KindElement])) {  // read by the decay-chain entry only
      status = VELK_ERROR_DECAY_CHAIN_MISMATCH;
      return false;
    }
    const RecordKind kind = ClassifyRecord(record[KindElement]);
    const int needed = records::InfoOf(records::KindOfCode(record[KindElement])).length;
    if (start + needed > length || record[LengthElement] < needed) {
      status = VELK_ERROR_MALFORMED_PATH_LIST;
      return false;
    }
    if (!AllFinite(record, needed)) {
      status = VELK_ERROR_NON_FINITE_PARAMETER;
      return false;
    }
    switch (kind) {
      case RecordKind::ExponentialSource: status = ReadFirstOrderSource(record, start, model); break;
      case RecordKind::SolubilityLimitedSource:
        status = start == 0 ? ReadSolubilityLimitedSource(record, model)
                            : VELK_ERROR_MISPLACED_SOLUBILITY_SOURCE;
        break;
      case RecordKind::DivisorPath: {
        const double d = record[layout::divisor::Divisor];
        if (!(d > 0)) status = VELK_ERROR_PARAMETER_OUT_OF_RANGE;
        model->divisor = model->divisor * ScaledOf(d);
        break;
      }
      case RecordKind::DispersivePath: status = ReadLeg(record, start, model); break;
    }
    return status == VELK_OK;
  });
  if (status != VELK_OK) return status;
  if (end == WalkEnd::Malformed) return VELK_ERROR_MALFORMED_PATH_LIST;
  if (!(model->divisor.mantissa > 0)) return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
  for (int i = 0; i < model->termCount; ++i)
    model->terms[i].logCoefficient = LogOf(model->terms[i].coefficient);
  model->logDivisor = LogOf(model->divisor);
  return VELK_OK;
}

}  // namespace velk::accurate
