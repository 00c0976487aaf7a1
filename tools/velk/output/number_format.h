// Full-precision numbers for CSV, fast enough for millions of cells.
//
// The text is the one the tool has always written: printf's %.Pg with P the
// first of 15, 16 and 17 significant digits that reads back as the same
// double ("0.1", "2.5e-07", "1.1885022274370185").  std::to_chars gives the
// shortest digits that read back (with ties to the nearest); those are the
// digits %.Pg prints, because a double holds 15.95 digits: when 15 or fewer
// suffice, the nearest 15-digit decimal is the shortest one padded with
// zeros.  Only the layout is then taken from %g: fixed notation for a
// decimal exponent X with -4 <= X < P, scientific otherwise, trailing zeros
// dropped, "inf", "-inf", "nan" and "-nan" as printf spells them.
#ifndef VELK_TOOL_OUTPUT_NUMBER_FORMAT_H
#define VELK_TOOL_OUTPUT_NUMBER_FORMAT_H

#include <string>

namespace velk_tool {

// Room that one number may take, sign and exponent included.
constexpr int ExactNumberMaxChars = 32;

// Writes the number at `at` (room for ExactNumberMaxChars) and returns the
// end of what it wrote.
char* WriteExactNumber(char* at, double value);

// The same appended to a string.
void AppendExactNumber(std::string& text, double value);

}  // namespace velk_tool

#endif
