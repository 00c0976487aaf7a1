/*
 * Evaluates a chain with the drop-in library, one Manypath call per time, and turns methods,
 * settings and results into words. The library reports failures as negative return values in place
 * of a concentration, so results pass through IsSpecialResult or ResultText before they are read
 * as numbers. Two tables, one of methods and one of special results, hold the library's codes
 * beside their wording.
 */
#include "evaluation/evaluation.h"

#include <cstdio>
#include <cstdlib>

#include "velk_eng.h"

namespace velk_tool {

const MethodDescription AllMethods[MethodCount] = {
    {Method::Direct, "direct", "direct sum", VELK_DIRECT_SUM},
    {Method::Forward, "forward", "forward recurrence", VELK_FORWARD_RECURRENCE},
    {Method::Backward, "backward", "backward recurrence", VELK_BACKWARD_RECURRENCE},
};

namespace {

const MethodDescription& DescriptionOf(Method method) {
  // Matches on the method field, so the order of the table does not matter here.
  for (const MethodDescription& description : AllMethods)
    if (description.method == method) return description;
  return AllMethods[0];  // not reached: every method is in the table
}

}  // namespace

int32_t MethodCode(Method method) { return DescriptionOf(method).code; }
std::string MethodName(Method method) { return DescriptionOf(method).name; }
std::string MethodTitle(Method method) { return DescriptionOf(method).title; }

std::string DescribeSettings(const ContourSettings& settings) {
  // A term count of 0 selects the closed form, so the method and contour parameters are left out
  // of the description.
  if (settings.terms == 0) return "closed form";
  char text[160];
  std::snprintf(text, sizeof text, "%s, N = %d, scale %g, shift %g, aspect %g",
                MethodTitle(settings.method).c_str(), settings.terms, settings.scale,
                settings.shift, settings.aspect);
  return text;
}

double EvaluateAt(const Chain& chain, double time, const ContourSettings& settings) {
  const uint16_t length = static_cast<uint16_t>(chain.pathList.size());
  return Manypath(time, settings.shift, settings.aspect, settings.scale,
                  MethodCode(settings.method), settings.terms, &length, 0, chain.pathList.data());
}

std::vector<double> EvaluateChain(const Chain& chain, const std::vector<double>& times,
                                  const ContourSettings& settings) {
  std::vector<double> values;
  values.reserve(times.size());
  for (double time : times) values.push_back(EvaluateAt(chain, time, settings));
  return values;
}

// Zero is an ordinary value, and so is NaN by this test, since it compares false.
bool IsSpecialResult(double value) { return value < 0.0; }

const SpecialResult AllSpecialResults[SpecialResultCount] = {
    {VELK_CLOSED_FORM_UNSUPPORTED, "no closed form for this chain",
     "only a first-order source, alone or with one dispersive leg, plus divisors, has one"},
    {VELK_NEGATIVE_TERM_COUNT, "negative number of contour nodes", "terms below 0"},
    {VELK_MALFORMED_PATH_LIST, "malformed path list", "its record lengths do not walk it"},
    {VELK_ZERO_DISPERSIVITY, "a leg has dispersivity 0 (the closed form accepts it)",
     "the contour needs it positive"},
};

std::string SpecialResultWords(double value) {
  for (const SpecialResult& special : AllSpecialResults)
    if (value == special.value) return special.words;
  // Catches negative results that are not in the table, so that none of them is described as an
  // ordinary value by the empty string.
  if (value < 0.0) return "unexpected negative result";
  return "";
}

std::string ExactNumber(double value) {
  // The shortest of 15, 16 and 17 significant digits that reads back as the
  // same double.
  char text[40];
  // 0.1 stops at 15 digits, while 0.1 + 0.2 needs 17 and gives 0.30000000000000004. Seventeen
  // digits identify every finite double. NaN never equals itself, so it runs through all three
  // rounds and keeps the last text.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

std::string ResultText(double value, double time, const Chain& chain) {
  if (IsSpecialResult(value)) return SpecialResultWords(value);
  // The start time itself counts as before the release. A 0 at a later time is printed as a plain
  // number, since there it is a computed result.
  if (value == 0.0 && time <= chain.SourceStart()) return "0 (before the release starts)";
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace velk_tool
