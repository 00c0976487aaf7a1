// Derivatives of a chain that starts with a solubility-limited source with
// respect to that source's parameters (and, with a plateau, every other
// parameter and time), taken through its regime: the parameters move the
// depletion time, and the value moves with it analytically.
#ifndef VELK_ACCURATE_EVALUATION_SOLUBILITY_GRADIENT_H
#define VELK_ACCURATE_EVALUATION_SOLUBILITY_GRADIENT_H

#include "chain/chain_model.h"
#include "contour/sensitivity_sum.h"
#include "evaluation/evaluate_chain.h"
#include "numeric/work_budget.h"

namespace velk::accurate {

// The source's regime as the reader chose it (chain/read_chain.cpp), with
// its parameters as given.
struct SolubilityRegime {
  enum Kind {
    Plateau,    // a*X from t0 to the depletion time td > t0, then a*X exp(-k (t - td))
    Depleted,   // the excess was gone before t0: a*X exp(lambda (td - t0)) exp(-k (t - t0))
    Dissolved,  // no excess: a*M exp(-lambda t0) exp(-k (t - t0))
    AtStart,    // td = t0 exactly: the decline alone
  };
  Kind kind;
  double rate, decay, inventory, startTime, amplitude, capacityFactors[3], capacity;
};

// record: the solubility-limited source's record (the chain's first).
SolubilityRegime ReadSolubilityRegime(const double* record);

// One term's contribution to a first-order regime's (Depleted, Dissolved)
// derivatives: its value and its time derivative in the chain's units (its
// coefficient over the divisors applied), and its derivative with respect
// to the source's rate k (its pole).  Adds to the gradient at the source's
// elements (the record starts at 0).
struct ScaledTermSensitivities {
  Sensitivity value, timeSlope, rateSlope;
};
void AddFirstOrderRegime(const SolubilityRegime& regime, const ScaledTermSensitivities& term,
                         double* gradient, double* gradientErrors);

// The elements a Plateau chain's analytic derivatives cover: the source's
// parameters, then every leg's five and a storage leg's own.
constexpr int MaxPlateauElements =
    8 + MaxLegs * (LegParameterCount + MatrixParameterCount);
struct PlateauElements {
  int count;
  int recordStart[MaxPlateauElements], offset[MaxPlateauElements];  // the element: their sum
  // Known to the acceptance; the caller takes the others otherwise.
  bool resolved[MaxPlateauElements];
  bool slopeResolved;
};

// A Plateau chain with no first-order source after the solubility-limited
// one: every derivative analytically from the step response at t - t0 and
// t - td and the decline at t - td, each summed on its kernel without the
// plateau to the tolerance; written to gradient, gradientErrors and the
// slope, and resolved where known to `acceptance` (the larger of the
// derivative and the value over the parameter).
void PlateauGradient(const ChainModel& model, const SolubilityRegime& regime, double time,
                     double tolerance, double acceptance, const ChainValue& value,
                     WorkBudget& budget,
                     double* gradient, double* gradientErrors, double* slope, double* slopeError,
                     PlateauElements* elements);

}  // namespace velk::accurate

#endif
