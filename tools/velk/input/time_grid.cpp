/*
 * Turns the text of --times into a strictly increasing vector of positive, finite times, or throws
 * InputError with an excerpt of the text and the reason. ParseTimes trims the text and picks the
 * syntax by its prefix. Ranges go to ParseRange, which computes the times and then checks that
 * rounding has kept them distinct, while a list is checked entry by entry. Both read single times
 * through ParseTime, so the rules for one time are the same everywhere.
 */
#include "input/time_grid.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "input/input_error.h"
#include "input/input_text.h"

namespace velk_tool {

const char* const TimesHelp =
    "Times: a list 1,2,5 | lin:START:STOP:N (N evenly spaced times, both ends included) | "
    "log:START:STOP:N (N times evenly spaced in log t, for curves over decades). "
    "Times must be positive and increasing.";

namespace {

std::string Trim(const std::string& text) {
  // Text of nothing but spaces and tabs has no first character to keep, so it becomes empty here
  // and the callers' tests for emptiness catch it.
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(separator, begin);
    // Empty parts are kept, so that "1,,2" gives three parts and "1," gives two, and the caller
    // can report them. There is at least one part, even for empty text, which is why ParseRange
    // may use parts[0] before it knows the count.
    parts.push_back(Trim(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin)));
    if (end == std::string::npos) return parts;
    begin = end + 1;
  }
}

double ParseTime(const std::string& text, const std::string& timesText, const char* role) {
  // strtod sets errno on a range error but does not clear it on success, so a value left from an
  // earlier call would refuse a good number.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
    throw InputError("--times " + Excerpt(timesText) + ": " + role + " " + Quoted(text) + " is not a number");
  if (!(value > 0.0))
    throw InputError("--times " + Excerpt(timesText) + ": " + role + " " + Excerpt(text) +
                     " is not positive (the output is evaluated after t = 0)");
  return value;
}

std::vector<double> ParseRange(const std::string& timesText, bool logarithmic) {
  const std::vector<std::string> parts = Split(timesText, ':');
  if (parts.size() != 4)
    throw InputError("--times " + Excerpt(timesText) + ": a range is " + parts[0] +
                     ":START:STOP:N, with three values after \"" + parts[0] + ":\"");
  const double start = ParseTime(parts[1], timesText, "START");
  const double stop = ParseTime(parts[2], timesText, "STOP");
  char* end = nullptr;
  errno = 0;
  const long count = std::strtol(parts[3].c_str(), &end, 10);
  if (parts[3].empty() || *end != '\0' || errno == ERANGE)
    throw InputError("--times " + Excerpt(timesText) + ": N " + Quoted(parts[3]) + " is not a whole number");
  // This comes before the vector is allocated, so a huge N costs no memory. The lower bound also
  // keeps steps at 1 or more, and the division below needs that.
  if (count < 2 || count > MaxTimeCount)
    throw InputError("--times " + Excerpt(timesText) + ": N must be between 2 and " +
                     std::to_string(MaxTimeCount) + ", got " + parts[3]);
  if (!(stop > start))
    throw InputError("--times " + Excerpt(timesText) + ": STOP must be greater than START (the range is empty or reversed)");

  std::vector<double> times(static_cast<std::size_t>(count));
  const double steps = static_cast<double>(count - 1);
  for (long i = 0; i < count; ++i) {
    // The fraction runs from 0 to 1 inclusive. lin:1:5:3 has 2 steps and gives 1, 3, 5;
    // log:1:100:3 interpolates the logarithms and gives 1, 10, 100 up to rounding.
    const double fraction = static_cast<double>(i) / steps;
    times[static_cast<std::size_t>(i)] =
        logarithmic ? std::exp(std::log(start) + fraction * (std::log(stop) - std::log(start)))
                    : start + fraction * (stop - start);
  }
  // exp(log(x)) need not return x exactly, so the two ends are set to the values given.
  times.front() = start;
  times.back() = stop;
  // When START and STOP are only a few doubles apart, neighbouring times round to the same value.
  // Testing after the ends are set covers the first and last pairs too.
  for (std::size_t i = 1; i < times.size(); ++i)
    if (!(times[i] > times[i - 1]))
      throw InputError("--times " + Excerpt(timesText) + ": the range is too narrow for " + parts[3] +
                       " distinct times");
  return times;
}

}  // namespace

std::vector<double> ParseTimes(const std::string& rawTimes) {
  const std::string timesText = Trim(rawTimes);
  if (timesText.empty()) throw InputError("--times is empty; give a list (1,2,5) or a range (log:0.1:1000:50)");
  if (timesText.rfind("lin:", 0) == 0) return ParseRange(timesText, false);
  if (timesText.rfind("log:", 0) == 0) return ParseRange(timesText, true);
  // Both known prefixes are dealt with above, so a colon here means a range without one, such as
  // "1:10:5". Without this test it would be reported as a bad number.
  if (timesText.find(':') != std::string::npos)
    throw InputError("--times " + Excerpt(timesText) + ": a range starts with \"lin:\" or \"log:\"");

  std::vector<double> times;
  for (const std::string& item : Split(timesText, ',')) {
    if (item.empty()) throw InputError("--times " + Excerpt(timesText) + ": an empty entry in the list");
    const double time = ParseTime(item, timesText, "time");
    // Equal times are refused as well: in "1,2,2" the third entry is not greater than the second.
    if (!times.empty() && !(time > times.back()))
      throw InputError("--times " + Excerpt(timesText) + ": times must increase, but " + Excerpt(item) + " follows " +
                       Trim(Split(timesText, ',')[times.size() - 1]));
    times.push_back(time);
    if (static_cast<long>(times.size()) > MaxTimeCount)
      throw InputError("--times: more than " + std::to_string(MaxTimeCount) + " times");
  }
  return times;
}

}  // namespace velk_tool
