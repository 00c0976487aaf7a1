/*
 * Builds CLI11 validators that read an option's text as a double and test it against a range. A
 * check returns an empty string to accept the text, otherwise the message to report. Bounds and
 * wording are captured by value, because a check runs at parse time, after the function that built
 * it has returned. Text that is not a number becomes NaN, which fails the comparisons and so needs
 * no branch of its own.
 */
#include "input/option_ranges.h"

#include "input/number_text.h"
#include "input/input_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velk_tool {
namespace {

std::string Shown(double value) { return Significant(value, 6); }

// The option's text as a double, or NaN when it is not a number.
double Parsed(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "5x" is told from "5" only by where it
  // stopped. Empty text also stops at the terminator and needs its own test.
  if (text.empty() || *end != '\0') return std::nan("");
  return value;
}

}  // namespace

CLI::Validator NumberWithin(double low, double high) {
  const std::string range = "a finite number from " + Shown(low) + " to " + Shown(high);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        const double value = Parsed(text);
        if (std::isfinite(value) && value >= low && value <= high) return "";
        return "must be " + range + ", got " + Quoted(text);
      },
      "[" + Shown(low) + ", " + Shown(high) + "]");
}

CLI::Validator WholeNumberWithin(long low, long high) {
  const std::string range = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        const double value = Parsed(text);
        // The search for a point or exponent refuses "8.0" and "1e3", whose values are whole but
        // whose spelling is not that of a whole number.
        if (value >= static_cast<double>(low) && value <= static_cast<double>(high) &&
            value == std::floor(value) && text.find_first_of(".eE") == std::string::npos)
          return "";
        return "must be " + range + ", got " + Quoted(text);
      },
      std::to_string(low) + ".." + std::to_string(high));
}

CLI::Validator TermsRange() {
  const std::string range = "0 (the closed form) or a whole number from " + std::to_string(MinTerms) +
                            " to " + std::to_string(MaxTerms);
  return CLI::Validator(
      [range](std::string& text) -> std::string {
        const double value = Parsed(text);
        const bool whole = value == std::floor(value) && text.find_first_of(".eE") == std::string::npos;
        // Zero lies below MinTerms and is let in separately: with 4 to 10000, "0" and "4" pass
        // while "3" does not. Infinity equals its own floor, so it is the upper bound that refuses
        // it.
        if (whole && (value == 0.0 || (value >= MinTerms && value <= MaxTerms))) return "";
        return "must be " + range + ", got " + Quoted(text);
      },
      "0 or " + std::to_string(MinTerms) + ".." + std::to_string(MaxTerms));
}

}  // namespace velk_tool
