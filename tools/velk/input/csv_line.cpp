/*
 * Splits one line in a single left-to-right pass, with one flag telling whether the current
 * character lies inside quotes. The whole line passes the text check first, and blanks are trimmed
 * once the fields are complete.
 */
#include "input/csv_line.h"

#include "input/input_error.h"
#include "input/input_text.h"

namespace velk_tool {

std::vector<std::string> SplitCsvLine(const std::string& line, const std::string& where) {
  const TextFault fault = FindTextFault(line);
  if (fault.found)
    throw InputError(where + ":" + std::to_string(fault.offset + 1) + ": " + fault.reason +
                     "; a CSV file must be UTF-8 text without NUL bytes");
  // Starting with one field means the result is never empty: an empty line gives one empty field,
  // so a caller may read field 0 unchecked.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A doubled quote inside quotes is one literal quote; the extra step of i keeps its second
      // half from closing the field.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  if (quoted) throw InputError(where + ": a quoted field is not closed");
  for (std::string& field : fields) {
    const std::size_t first = field.find_first_not_of(" \t");
    const std::size_t last = field.find_last_not_of(" \t");
    field = first == std::string::npos ? "" : field.substr(first, last - first + 1);
  }
  return fields;
}

}  // namespace velk_tool
