// The ranges that numeric options accept, and the validators that refuse
// anything else (not a number, not finite, outside the range) with the
// range in the message, in %g notation.
#ifndef VELK_TOOL_INPUT_OPTION_RANGES_H
#define VELK_TOOL_INPUT_OPTION_RANGES_H

#include <CLI/CLI.hpp>

namespace velk_tool {

// --terms: 0 selects the closed form; a contour sum of fewer than MinTerms
// nodes does not sample the contour at all (1 node gives values off by
// orders of magnitude), and more than MaxTerms only adds rounding (check
// sums 2N nodes as well).
constexpr long MinTerms = 4;
constexpr long MaxTerms = 10000;
// --scale and --aspect: the contour's shape factors, usually 8 and 1; far
// outside these the contour leaves the region where its sum means anything.
constexpr double MinContourFactor = 1e-3;
constexpr double MaxContourFactor = 1e3;
// --shift, in the unit 1/time of the contour's real part; usually 0.
constexpr double MaxContourShift = 100.0;
// Relative tolerances: a tolerance above 0.1 asks for no digit at all; one
// below what doubles can meet is allowed (the engine then names every time
// as a miss, with its estimate), down to the smallest normal double's range.
constexpr double MinTolerance = 1e-300;
constexpr double MaxTolerance = 0.1;
constexpr long MaxThreads = 1024;

// A finite number x with low <= x <= high.
CLI::Validator NumberWithin(double low, double high);
// A whole number n with low <= n <= high.
CLI::Validator WholeNumberWithin(long low, long high);
// 0, or MinTerms to MaxTerms.
CLI::Validator TermsRange();

}  // namespace velk_tool

#endif
