// The contour settings shared by the commands, the calls into the library,
// and what its special results mean in words.
//
// The tool reaches the library only through its two public entry points:
// eval and check call Manypath once per time, batch calls ManypathArray on
// blocks of chains.  For a solubility-limited source the two entry points
// decide the source's regime by different rules, so batch may differ from
// eval for such chains (as the library documents).
#ifndef VELK_TOOL_EVALUATION_EVALUATION_H
#define VELK_TOOL_EVALUATION_EVALUATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "input/chain.h"

namespace velk_tool {

enum class Method { Direct, Forward, Backward };

// The drop-in library's summation methods: the one list of them, with the
// name that --method takes, the title in tables and the library's code.
struct MethodDescription {
  Method method;
  const char* name;   // "direct"
  const char* title;  // "direct sum"
  int32_t code;       // VELK_DIRECT_SUM
};
constexpr int MethodCount = 3;
extern const MethodDescription AllMethods[MethodCount];

struct ContourSettings {
  Method method = Method::Direct;
  int terms = 20;       // contour nodes N; 0 selects the closed form
  double scale = 8.0;   // contour parameter scale / t
  double shift = 0.0;   // real shift of the contour
  double aspect = 1.0;  // scale of the contour's imaginary part
};

int32_t MethodCode(Method method);
std::string MethodName(Method method);  // "direct", "forward", "backward"
std::string MethodTitle(Method method);  // "direct sum", "forward recurrence", ...
// "direct sum, N = 20, scale 8, shift 0, aspect 1", or "closed form".
std::string DescribeSettings(const ContourSettings& settings);

// One chain at each time, by Manypath.
std::vector<double> EvaluateChain(const Chain& chain, const std::vector<double>& times,
                                  const ContourSettings& settings);

// One chain at one time, by Manypath.
double EvaluateAt(const Chain& chain, double time, const ContourSettings& settings);

// The drop-in library's special results: the one list of them, with the
// words a table shows and why the library gives them.
struct SpecialResult {
  double value;
  const char* words;        // "no closed form for this chain"
  const char* explanation;  // for --help
};
constexpr int SpecialResultCount = 4;
extern const SpecialResult AllSpecialResults[SpecialResultCount];

// A result the library uses to report something other than a value:
// -2, -3, -4 or -999 (computed values are never negative).
bool IsSpecialResult(double value);

// The words for a special result, e.g. "no closed form for this chain"; ""
// for a computed value.
std::string SpecialResultWords(double value);

// What a result reads as in a table: the value with 10 significant digits, a
// special result in words, and a 0 with its reason where the tool can tell
// it (a time not after the source's start).
std::string ResultText(double value, double time, const Chain& chain);

// Full precision (17 significant digits) for CSV and JSON.
std::string ExactNumber(double value);

}  // namespace velk_tool

#endif
