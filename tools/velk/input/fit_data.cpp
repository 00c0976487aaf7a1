#include "input/fit_data.h"

#include <cmath>
#include <cstdlib>

#include "input/bounded_file.h"
#include "input/csv_line.h"
#include "input/input_error.h"
#include "input/input_text.h"

namespace velk_tool {
namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool ParsesAsNumber(const std::string& text) {
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

double FieldValue(const std::string& field, const std::string& column, const std::string& where) {
  if (!ParsesAsNumber(field))
    throw InputError(where + ": " + column + " " + Quoted(field) + " is not a number");
  const double value = std::strtod(field.c_str(), nullptr);
  if (!std::isfinite(value))
    throw InputError(where + ": " + column + " " + Quoted(field) +
                     " is not a finite number (within the range of doubles)");
  return value;
}

}  // namespace

MeasuredData ReadMeasuredData(const std::string& path) {
  const std::string content = ReadBoundedFile(path, MaxDataFileBytes, "data file");
  MeasuredData data;
  data.path = path;
  std::size_t columns = 0;  // 2 or 3, from the header or the first row
  int lineNumber = 0;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::string line = Trimmed(content.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(lineNumber);
    const std::vector<std::string> fields = SplitCsvLine(line, where);
    if (columns == 0 && !ParsesAsNumber(fields[0])) {
      const bool withSigma = fields.size() == 3 && fields[2] == "sigma";
      if (fields.size() < 2 || fields.size() > 3 || fields[0] != "time" || fields[1] != "value" ||
          (fields.size() == 3 && !withSigma))
        throw InputError(where + ": the header must be \"time,value\" or \"time,value,sigma\", not " +
                         Quoted(line));
      columns = fields.size();
      continue;
    }
    if (columns == 0) columns = fields.size();
    if (fields.size() != columns || columns < 2 || columns > 3)
      throw InputError(where + ": " + std::to_string(fields.size()) + " fields; each row holds " +
                       (columns == 3 ? "time, value and sigma" : columns == 2 ? "time and value"
                                                                             : "time, value and optionally sigma"));
    if (data.times.size() == MaxDataRows)
      throw InputError(where + ": more than " + std::to_string(MaxDataRows) +
                       " rows; at most that many are read");
    const double time = FieldValue(fields[0], "time", where);
    const double value = FieldValue(fields[1], "value", where);
    if (!(time > 0.0)) throw InputError(where + ": time " + Excerpt(fields[0]) + " is not positive");
    if (!data.times.empty() && !(time > data.times.back()))
      throw InputError(where + ": time " + Excerpt(fields[0]) + " does not follow the time before it (" +
                       "line " + std::to_string(data.lines.back()) + "); times must increase");
    double sigma = 1.0;
    if (columns == 3) {
      sigma = FieldValue(fields[2], "sigma", where);
      if (!(sigma > 0.0))
        throw InputError(where + ": sigma " + Excerpt(fields[2]) + " must be positive (a standard deviation)");
    }
    data.times.push_back(time);
    data.values.push_back(value);
    data.sigmas.push_back(sigma);
    data.lines.push_back(lineNumber);
  }
  data.hasSigma = columns == 3;
  if (data.times.empty()) throw InputError(path + ": no data rows (time,value[,sigma])");
  return data;
}

}  // namespace velk_tool
