#include "path_reach.h"

namespace velk_python {
namespace {

// The engines' record visits per evaluation (MaxRecordVisits in the walk).
constexpr int32_t MaxRecordVisits = 65536;

// Element counts each kind reads from its start: kind code, length, then its
// parameters (velk_eng.h, "The path list").
constexpr int64_t SourceElements = 7;
constexpr int64_t SolubilitySourceElements = 10;
constexpr int64_t DivisorElements = 3;
constexpr int64_t LegElements = 7;

// The kind tests of the engines, in their order and with their rule for a
// code that is not a number: it passes the first test (a first-order source).
void ClassifyForRead(double code, int64_t start, ReadRule rule, ReachFault& record) {
  const bool equalsZero = !(code < 0.0) && !(code > 0.0);
  const bool equalsMinusTwo = !(code < -2.0) && !(code > -2.0);
  if (equalsZero) {
    record.kind = "first-order source";
    record.needed = SourceElements;
  } else if (equalsMinusTwo) {
    record.kind = "solubility-limited source";
    if (rule == ReadRule::FaithfulClosedForm) {
      record.needed = DivisorElements;
    } else {
      record.needed = SolubilitySourceElements;
      record.misplacedSolubilitySource = start != 0 && rule == ReadRule::FaithfulContour;
    }
  } else if (!(code >= 0.0)) {
    record.kind = "divisor";
    record.needed = DivisorElements;
  } else {
    record.kind = "dispersive leg";
    record.needed = LegElements;
  }
}

bool FitsInt32(double lengthSum) { return lengthSum > -2147483649.0 && lengthSum < 2147483648.0; }

}  // namespace

ReachFault FindReachFault(const double* list, int32_t length, int64_t available, ReadRule rule) {
  ReachFault record;
  int64_t start = 0;
  double lengthSum = list[1];
  int32_t visits = 1;
  for (;;) {
    record.start = start;
    ClassifyForRead(list[start], start, rule, record);
    if (record.misplacedSolubilitySource || start + record.needed > available) {
      record.found = true;
      return record;
    }
    if (!FitsInt32(lengthSum)) return ReachFault{};
    const int64_t next = static_cast<int32_t>(lengthSum);
    if (next < 0 || next >= length || visits >= MaxRecordVisits) return ReachFault{};
    ++visits;
    // The walk reads the next record's length before it visits the record.
    if (next + 2 > available) {
      record.start = next;
      record.kind = "record";
      record.needed = 2;
      record.found = true;
      return record;
    }
    lengthSum = lengthSum + list[next + 1];
    start = next;
  }
}

std::string DescribeReachFault(const ReachFault& fault, int64_t available) {
  if (fault.misplacedSolubilitySource)
    return "the solubility-limited source at element " + std::to_string(fault.start) +
           " is not the first record; the drop-in library would end the process "
           "(a solubility-limited source must start the chain)";
  return "the " + fault.kind + " at element " + std::to_string(fault.start) + " reads " +
         std::to_string(fault.needed) + " elements, to element " +
         std::to_string(fault.start + fault.needed - 1) + ", but only " +
         std::to_string(available) + " exist";
}

}  // namespace velk_python
