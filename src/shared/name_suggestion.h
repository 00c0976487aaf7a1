// Closest-name suggestions for misspelt kinds, parameters and column names,
// and lists of names for messages: the tool's messages and the parameter
// labels (shared/parameter_label.h) that the Python package reads too.
#ifndef VELK_SHARED_NAME_SUGGESTION_H
#define VELK_SHARED_NAME_SUGGESTION_H

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace velk::names {
namespace detail {

inline std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Levenshtein distance: insertions, deletions and substitutions cost 1.
inline std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

}  // namespace detail

// The candidate closest to `given` (case-insensitive edit distance, or one
// name containing the other), or "" when none is close enough to be a likely
// misspelling.
inline std::string ClosestName(const std::string& given, const std::vector<std::string>& candidates) {
  const std::string needle = detail::Lower(given);
  if (needle.empty()) return "";
  std::string best;
  std::size_t bestDistance = static_cast<std::size_t>(-1);
  for (const std::string& candidate : candidates) {
    const std::string name = detail::Lower(candidate);
    std::size_t distance = detail::EditDistance(needle, name);
    // "leg" for "dispersive-leg", "source" for "first-order-source": a name
    // that contains the other (of at least three letters) counts as close.
    const bool contains = needle.size() >= 3 && (name.find(needle) != std::string::npos ||
                                                 needle.find(name) != std::string::npos);
    if (contains) distance = std::min<std::size_t>(distance, 1);
    // "dispersion" for "dispersivity": a shared beginning of at least four
    // letters and half the given name counts as close.
    std::size_t prefix = 0;
    while (prefix < needle.size() && prefix < name.size() && needle[prefix] == name[prefix]) ++prefix;
    if (prefix >= 4 && 2 * prefix >= needle.size()) distance = std::min<std::size_t>(distance, 2);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  // A likely misspelling changes at most a third of the letters (at least 2).
  const std::size_t allowed = std::max<std::size_t>(2, needle.size() / 3);
  return bestDistance <= allowed ? best : "";
}

// "; did you mean \"x\"?" for the closest candidate, or "" when there is none.
inline std::string DidYouMean(const std::string& given, const std::vector<std::string>& candidates) {
  const std::string closest = ClosestName(given, candidates);
  return closest.empty() ? "" : "; did you mean \"" + closest + "\"?";
}

// "a", "a or b", "a, b or c": a list of names for a message, each quoted.
inline std::string QuotedList(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += (i + 1 == names.size()) ? " or " : ", ";
    list += "\"" + names[i] + "\"";
  }
  return list;
}

}  // namespace velk::names

#endif
