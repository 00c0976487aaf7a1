/*
 * Flattens a chain into one slot for each parameter element, in record order and then in the order
 * of the kind's description. A parameter's shape decides how it spreads: one element per decay
 * member, a block of parameters per member, or a run of factors. Each slot's element is an
 * absolute position in the path list, the record's start plus offsets. The description pointers
 * refer to the static table of kinds, so they outlive the chain.
 */
#include "input/parameter_slots.h"

namespace velk_tool {

std::vector<ParameterSlot> ParameterSlots(const Chain& chain) {
  std::vector<ParameterSlot> slots;
  for (const Record& record : chain.records) {
    const int index = record.index;
    const KindDescription& kindInfo = DescriptionOf(record.kind);
    const int members = static_cast<int>(chain.memberNames.size());
    for (const ParameterDescription& parameter : kindInfo.parameters) {
      // A decay chain's: "1.retardation.2", "0.members.2.decay".
      if (parameter.shape == velk::records::Shape::PerMember) {
        for (int m = 0; m < members; ++m) {
          const std::string name = parameter.name + "." + std::to_string(m);
          slots.push_back({index, name, std::to_string(index) + "." + name,
                           record.start + parameter.element + m, &parameter});
        }
        continue;
      }
      if (parameter.shape == velk::records::Shape::Members) {
        for (int m = 0; m < members; ++m)
          for (const ParameterDescription& memberParameter : kindInfo.memberParameters) {
            // The last member gets no branching slot: with three members, only 0 and 1 have one.
            // Its element is still counted in memberLength, so the positions of the other
            // parameters do not move.
            if (memberParameter.name == std::string("branching") && m + 1 == members) continue;
            const std::string name =
                parameter.name + "." + std::to_string(m) + "." + memberParameter.name;
            slots.push_back({index, name, std::to_string(index) + "." + name,
                             record.start + parameter.element + m * kindInfo.memberLength +
                                 memberParameter.element,
                             &memberParameter});
          }
        continue;
      }
      // A single element keeps the bare name, and only wider parameters are numbered. Width 3 at
      // element 5 of a record starting at 10 gives suffixes .0, .1 and .2 at elements 15, 16 and
      // 17.
      for (int factor = 0; factor < parameter.width; ++factor) {
        const std::string name =
            parameter.width == 1 ? parameter.name : parameter.name + "." + std::to_string(factor);
        slots.push_back({index, name, std::to_string(index) + "." + name,
                         record.start + parameter.element + factor, &parameter});
      }
    }
  }
  return slots;
}

}  // namespace velk_tool
