// velk._engine: the compiled bridge to libvelk_eng.so and libvelk.so.
#include <pybind11/pybind11.h>

#include "bindings.h"

PYBIND11_MODULE(_engine, module) {
  module.doc() = "Thin bindings of the velk engines; use the velk package instead.";
  velk_python::BindFaithful(module);
  velk_python::BindAccurate(module);
  velk_python::BindFit(module);
  velk_python::BindRecordKinds(module);
  velk_python::BindLabels(module);
}
