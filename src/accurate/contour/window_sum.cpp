// Method: the window sum of window_sum-inl.h compiled for every instruction
// set Highway attains here, the widest the processor supports chosen at run
// time (as vector_contour_sum.cpp).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "contour/window_sum.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include "hwy/highway.h"
#include "contour/window_sum-inl.h"

#if HWY_ONCE
#include "contour/window_sum.h"

namespace velk::accurate {

HWY_EXPORT(SumWindowBlocks);

void SumWindow(const TermKernel& kernel, const WindowPlan& plan, const double* taus, int count,
               double tolerance, ContourResult* results) {
  HWY_DYNAMIC_DISPATCH(SumWindowBlocks)(kernel, plan, taus, count, tolerance, results);
}

}  // namespace velk::accurate
#endif
