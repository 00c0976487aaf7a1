// Method: the block sum of vector_contour_sum-inl.h compiled for every
// instruction set Highway attains on this architecture (on x86-64: a
// portable baseline that any processor runs, SSSE3, SSE4, AVX2 and
// AVX-512),
// and a table of the versions from which the first call picks the widest
// the processor supports.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "contour/vector_contour_sum.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include "hwy/highway.h"
#include "contour/vector_contour_sum-inl.h"

#if HWY_ONCE
#include "contour/far_excess.h"
#include "contour/vector_contour_sum.h"

namespace velk::accurate {

HWY_EXPORT(SumContourBlocks);
HWY_EXPORT(SumContourCentredBlocks);
HWY_EXPORT(ContourTarget);
HWY_EXPORT(LargestFarLogTermBlocks);

double LargestFarLogTerm(const TermKernel& kernel, const LegConstants<double>* legs, double tau,
                         double focus, double scale, double far) {
  return HWY_DYNAMIC_DISPATCH(LargestFarLogTermBlocks)(kernel, legs, tau, focus, scale, far);
}

ContourResult SumContourVector(const TermKernel& kernel, double tau, const ContourPlan& plan,
                               double tolerance) {
  if (!PlacesParabola(plan)) return UnplacedContourResult();
  return HWY_DYNAMIC_DISPATCH(SumContourBlocks)(kernel, tau, plan, tolerance);
}

ContourResult SumContourCentredVector(const TermKernel& kernel, double tau, const ContourPlan& plan,
                                      double tolerance) {
  if (!PlacesParabola(plan)) return UnplacedContourResult();
  return HWY_DYNAMIC_DISPATCH(SumContourCentredBlocks)(kernel, tau, plan, tolerance);
}

std::int64_t VectorContourCompiledTargets() { return HWY_TARGETS; }

std::int64_t VectorContourTarget() { return HWY_DYNAMIC_DISPATCH(ContourTarget)(); }

}  // namespace velk::accurate
#endif
