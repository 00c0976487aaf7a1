// The trapezoidal sum on the parabolic contour in double precision, several
// nodes at a time in the processor's vector registers.
//
// Method: the nodes u_k = k h are taken in blocks of the vector width, one
// node a lane (2 lanes on the 128-bit instruction sets, 4 on AVX2, 8 on
// AVX-512; 1 on the portable baseline, which with GCC before 12.3 is
// Highway's scalar target).  Each block forms s, the legs' exponents, the
// plateau and pole factors and the complex exponential exactly as
// SumContour (contour_sum.h) does node by node, with the same branches
// taken lane by lane by selection.  The block's terms are then added in node
// order with the scalar sum's stopping rule, so the two sums stop at the
// same node and keep the same even/odd split and error estimates; they
// differ only by the rounding of the vector elementary functions (exp, sin,
// cos, expm1 within 4 ulp) and of the modulus outside its direct range.
// The instruction set is chosen once, at run time, for the processor at
// hand.
//
// Agreement with SumContour<double>, tested on every instruction set:
//   |vector - scalar| <= 1e-13 |scalar| + rounding(vector) + rounding(scalar)
// and each error estimate within a factor 2 of the scalar one.
#ifndef VELK_ACCURATE_CONTOUR_VECTOR_CONTOUR_SUM_H
#define VELK_ACCURATE_CONTOUR_VECTOR_CONTOUR_SUM_H

#include <cstdint>

#include "contour/contour_plan.h"
#include "contour/contour_sum.h"
#include "contour/term_kernel.h"

namespace velk::accurate {

// SumContour<double>'s result, from the widest instruction set the processor
// supports.  Allocates nothing and keeps no state.
ContourResult SumContourVector(const TermKernel& kernel, double tau, const ContourPlan& plan,
                               double tolerance);

// SumContourCentred<double>'s result (contour_sum.h: every node's exponent
// relative to the crossing) in the same way, with the same agreement.
ContourResult SumContourCentredVector(const TermKernel& kernel, double tau, const ContourPlan& plan,
                                      double tolerance);

// The instruction sets compiled into SumContourVector (Highway's target bits),
// whether or not this processor supports them.
std::int64_t VectorContourCompiledTargets();

// The instruction set SumContourVector runs on now (a Highway target bit).
std::int64_t VectorContourTarget();

}  // namespace velk::accurate

#endif
