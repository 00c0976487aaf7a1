#include "input/parameter_slots.h"

namespace velk_tool {

std::vector<ParameterSlot> ParameterSlots(const Chain& chain) {
  std::vector<ParameterSlot> slots;
  for (const Record& record : chain.records) {
    const int index = record.index;
    for (const ParameterDescription& parameter : DescriptionOf(record.kind).parameters)
      for (int factor = 0; factor < parameter.width; ++factor) {
        const std::string name =
            parameter.width == 1 ? parameter.name : parameter.name + "." + std::to_string(factor);
        slots.push_back({index, name, std::to_string(index) + "." + name,
                         record.start + parameter.element + factor, &parameter});
      }
  }
  return slots;
}

}  // namespace velk_tool
