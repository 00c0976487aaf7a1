#include "output/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace velk_tool {
namespace {

// The fewest significant digits the old %.Pg loop started from.
constexpr int FewestDigits = 15;
// %g's lowest exponent in fixed notation.
constexpr int LowestFixedExponent = -4;

char* Copy(char* at, const char* text) {
  const std::size_t length = std::strlen(text);
  std::memcpy(at, text, length);
  return at + length;
}

// A subnormal holds fewer digits than 15, so the nearest 15-digit decimal
// need not be the shortest one padded: these (rare) take printf's way.
char* WriteByPrintf(char* at, double value) {
  char text[ExactNumberMaxChars];
  for (int digits = FewestDigits; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return Copy(at, text);
}

}  // namespace

char* WriteExactNumber(char* at, double value) {
  if (std::isnan(value)) return Copy(at, std::signbit(value) ? "-nan" : "nan");
  if (std::isinf(value)) return Copy(at, value < 0 ? "-inf" : "inf");
  if (value != 0 && std::fabs(value) < std::numeric_limits<double>::min()) return WriteByPrintf(at, value);
  // "-d.ddde-XX": the sign, the first digit, the fraction, an exponent of
  // two or three digits.
  char scientific[ExactNumberMaxChars];
  const char* const end =
      std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
  const char* const mark = end[-4] == 'e' ? end - 4 : end - 5;
  int exponent = 0;
  for (const char* c = mark + 2; c < end; ++c) exponent = 10 * exponent + (*c - '0');
  if (mark[1] == '-') exponent = -exponent;
  const bool negative = scientific[0] == '-';
  const char* const lead = scientific + (negative ? 1 : 0);
  const char* const fraction = lead[1] == '.' ? lead + 2 : mark;
  const int fractionDigits = static_cast<int>(mark - fraction);
  const int precision = std::max(FewestDigits, 1 + fractionDigits);
  if (exponent < LowestFixedExponent || exponent >= precision) {
    std::memcpy(at, scientific, static_cast<std::size_t>(end - scientific));
    return at + (end - scientific);
  }
  if (negative) *at++ = '-';
  if (exponent < 0) {
    *at++ = '0';
    *at++ = '.';
    for (int z = -1; z > exponent; --z) *at++ = '0';
    *at++ = lead[0];
    std::memcpy(at, fraction, static_cast<std::size_t>(fractionDigits));
    return at + fractionDigits;
  }
  *at++ = lead[0];
  const int more = std::min(exponent, fractionDigits);  // fraction digits before the point
  std::memcpy(at, fraction, static_cast<std::size_t>(more));
  at += more;
  for (int z = more; z < exponent; ++z) *at++ = '0';
  if (fractionDigits > exponent) {
    *at++ = '.';
    std::memcpy(at, fraction + exponent, static_cast<std::size_t>(fractionDigits - exponent));
    at += fractionDigits - exponent;
  }
  return at;
}

void AppendExactNumber(std::string& text, double value) {
  char number[ExactNumberMaxChars];
  text.append(number, WriteExactNumber(number, value));
}

}  // namespace velk_tool
