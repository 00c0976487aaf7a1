/*
 * Formats a double with %g into a fixed buffer, where snprintf cuts longer text off.
 */
#include "input/number_text.h"

#include <cstdio>

namespace velk_tool {

std::string Significant(double value, int digits) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

}  // namespace velk_tool
