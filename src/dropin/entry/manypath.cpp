// Manypath: one chain at one time.
#include "velk_eng.h"

#include "entry/cell_evaluation.h"

extern "C" VELK_EXPORT double VELK_CALL Manypath(double time, double shift, double aspect,
                                                 double scale, int32_t method, int32_t terms,
                                                 const uint16_t* pathListLength,
                                                 int32_t /*reserved*/, const double* paths) {
  const velk::ContourSettings settings{shift, aspect, scale, terms};
  // Built from the same terms as settings, as the inversion needs; construction computes no node,
  // since the first summing pass fills the table, so terms of 0 or -1 cost no node work.
  velk::ContourNodeTable nodes(terms);
  return velk::EvaluateCell(time, settings, method, pathListLength, paths,
                            velk::EntryPoint::Manypath, nodes);
}
