// EvaluateClosedForm: the exact time-domain value of the simplest chains.
#ifndef VELK_ANALYTIC_CLOSED_FORM_H
#define VELK_ANALYTIC_CLOSED_FORM_H

#include "shared/path_list.h"

namespace velk {

// A first-order source alone, or with one advection-dispersion leg, with any
// divisors in any order.  Returns a value not below the result floor, 0.0,
// ClosedFormUnsupported for any other chain, or MalformedPathList.
double EvaluateClosedForm(double time, PathListView list);

}  // namespace velk

#endif
