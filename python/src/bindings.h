// The parts of the compiled module velk._engine: the drop-in library's
// entry points, the accurate engine's, the table of record kinds, the
// parameter labels, and the fit shared with the velk tool.  The compiled
// part only checks what the engines cannot (shapes, sizes, what the walk
// would read), converts the arrays and releases the interpreter lock around
// the work; what a user sees is shaped in the Python modules, apart from
// the messages of the shared descriptions (a label that names no parameter
// says why as the tool does).
#ifndef VELK_PYTHON_BINDINGS_H
#define VELK_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

namespace velk_python {

void BindFaithful(pybind11::module_& module);
void BindAccurate(pybind11::module_& module);
void BindFit(pybind11::module_& module);
void BindRecordKinds(pybind11::module_& module);
void BindLabels(pybind11::module_& module);

}  // namespace velk_python

#endif
