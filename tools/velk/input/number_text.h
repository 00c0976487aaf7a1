// Numbers in messages and tables: %g with a chosen count of significant
// digits, never a fixed notation that would spell out 310 digits.
#ifndef VELK_TOOL_INPUT_NUMBER_TEXT_H
#define VELK_TOOL_INPUT_NUMBER_TEXT_H

#include <string>

namespace velk_tool {

// "1.5", "2.5e-07", "inf", "nan".
std::string Significant(double value, int digits);

}  // namespace velk_tool

#endif
