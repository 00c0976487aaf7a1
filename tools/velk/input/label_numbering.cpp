/*
 * Decides whether the numbers in a header's column labels count from 0 or from 1. MarkedBase tests
 * single lines for a marker, and HeaderBase takes that result with the header, falls back on the
 * columns themselves, and throws when they leave the base open.
 */
#include "input/label_numbering.h"

#include <cctype>

#include "input/input_error.h"

namespace velk_tool {
namespace {

const char* const MarkerWords = "labels count from ";

// The line in lower case, with spaces and the comment sign dropped.
std::string Squeezed(const std::string& line) {
  std::string squeezed;
  for (const char c : line)
    if (!std::isspace(static_cast<unsigned char>(c)))
      squeezed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return squeezed;
}

// Whether a column's label begins with record 0 ("0.rate").
bool NamesRecordZero(const std::string& header) {
  // "0.rate" and "00.rate" pass; "10.rate", ".rate" and a plain "0" do not.
  const std::size_t dot = header.find('.');
  if (dot == std::string::npos || dot == 0) return false;
  for (std::size_t i = 0; i < dot; ++i)
    if (header[i] != '0') return false;
  return true;
}

bool IsRecordColumn(const std::string& header) { return header != "name"; }

}  // namespace

std::string NumberingMarker(int base) { return "# " + std::string(MarkerWords) + std::to_string(base); }

std::optional<int> MarkedBase(const std::string& line) {
  // Both sides are squeezed, so "#Labels COUNT from 0" matches. The whole line is compared, so a
  // marker ending in 10 matches neither base.
  for (const int base : {LabelBase, EarlierLabelBase})
    if (Squeezed(line) == Squeezed(NumberingMarker(base))) return base;
  return std::nullopt;
}

int HeaderBase(std::optional<int> marked, const std::vector<std::string>& header,
               const std::string& where) {
  // A marker wins even over a column that names record 0.
  if (marked) return *marked;
  bool recordColumns = false;
  for (const std::string& column : header) {
    if (NamesRecordZero(column)) return LabelBase;
    recordColumns = recordColumns || IsRecordColumn(column);
  }
  // An empty header, or one with only "name" columns, has no label to number, so either base would
  // read it alike.
  if (!recordColumns) return LabelBase;
  throw InputError(where + ": the header does not say how its labels count records. Labels count "
                   "from 0 (\"1.velocity\" is the second record's), as in gradients, fits and "
                   "studies; files for earlier versions counted from 1. Put the line \"" +
                   NumberingMarker(LabelBase) + "\" above the header, or \"" +
                   NumberingMarker(EarlierLabelBase) +
                   "\" to read the file with the earlier numbering, or renumber its columns "
                   "from 0 (one less for each record and capacity factor)");
}

}  // namespace velk_tool
