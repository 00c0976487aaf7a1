// The output of a read chain at many times (a curve), with error estimates.
#ifndef VELK_ACCURATE_EVALUATION_EVALUATE_CURVE_H
#define VELK_ACCURATE_EVALUATION_EVALUATE_CURVE_H

#include "chain/chain_model.h"

namespace velk::accurate {

// values[i], errors[i] at times[i] (any order, all finite), worked to the
// tolerance given.
void EvaluateCurve(const ChainModel& model, const double* times, int count, double tolerance,
                   double* values, double* errors);

}  // namespace velk::accurate

#endif
