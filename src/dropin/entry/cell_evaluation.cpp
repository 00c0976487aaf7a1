/*
 * Settles the special cases of one chain at one time, then passes its path list to the closed form
 * or the contour inversion and returns that result unchanged.
 */
#include "entry/cell_evaluation.h"

#include "base/constants.h"
#include "analytic/closed_form.h"
#include "inversion/invert_chain.h"
#include "shared/path_list.h"

namespace velk {

double EvaluateCell(double time, const ContourSettings& settings, int32_t method,
                    const uint16_t* pathListLength, const double* paths, EntryPoint entry,
                    ContourNodeTable& nodes) {
  if (!HasPositiveLeadingAmplitude(paths)) return NoOutput;
  if (settings.terms < 0) return NegativeTermCount;
  // The unsigned 16-bit count, at most 65535, widens to int32_t without turning negative.
  const PathListView list{paths, static_cast<int32_t>(*pathListLength)};
  if (settings.terms == 0) return EvaluateClosedForm(time, list);
  return InvertChain(time, settings, method, list, entry, nodes);
}

}  // namespace velk
