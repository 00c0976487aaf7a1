#include "output/number_format.h"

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
  char scientific[ExactNumberMaxChars];
  const std::to_chars_result written = std::to_chars(
      scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
  const char* const end = written.ptr;
  const char* const mark = static_cast<const char*>(std::memchr(scientific, 'e', end - scientific));
  int exponent = 0;
  for (const char* c = mark + 2; c < end; ++c) exponent = 10 * exponent + (*c - '0');
  if (mark[1] == '-') exponent = -exponent;
  const char* digitsBegin = scientific;
  if (*digitsBegin == '-') ++digitsBegin;
  char digits[ExactNumberMaxChars];
  int count = 0;
  for (const char* c = digitsBegin; c < mark; ++c)
    if (*c != '.') digits[count++] = *c;
  const int precision = count > FewestDigits ? count : FewestDigits;
  if (exponent < LowestFixedExponent || exponent >= precision) {
    std::memcpy(at, scientific, static_cast<std::size_t>(end - scientific));
    return at + (end - scientific);
  }
  if (value < 0 || (value == 0 && std::signbit(value))) *at++ = '-';
  if (exponent < 0) {
    *at++ = '0';
    *at++ = '.';
    for (int z = -1; z > exponent; --z) *at++ = '0';
    std::memcpy(at, digits, static_cast<std::size_t>(count));
    return at + count;
  }
  const int integerDigits = exponent + 1;
  for (int d = 0; d < integerDigits; ++d) *at++ = d < count ? digits[d] : '0';
  if (count > integerDigits) {
    *at++ = '.';
    std::memcpy(at, digits + integerDigits, static_cast<std::size_t>(count - integerDigits));
    at += count - integerDigits;
  }
  return at;
}

void AppendExactNumber(std::string& text, double value) {
  char number[ExactNumberMaxChars];
  text.append(number, WriteExactNumber(number, value));
}

}  // namespace velk_tool
