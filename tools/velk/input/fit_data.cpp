/*
 * Reads measured rows in one pass into parallel vectors, one entry per row. The first line that is
 * neither blank nor a comment fixes the layout, either as a header or by its number of fields, and
 * every later row must have as many fields. A row is appended only after all its checks, so times,
 * values, sigmas and lines keep the same length. A refused row ends the reading with an InputError
 * that names the file and line.
 */
#include "input/fit_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "input/bounded_file.h"
#include "input/csv_line.h"
#include "input/input_error.h"
#include "input/input_text.h"

namespace velk_tool {
namespace {

// Lines are cut at the newline alone, so the carriage return of a Windows line ending is dropped
// here.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The whole text must be used up: "1e3" passes, "1.5x" does not. Empty text needs its own test,
// since strtod stops at once on the terminator. "nan" and "inf" pass too, and are left to
// FieldValue.
bool ParsesAsNumber(const std::string& text) {
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

double FieldValue(const std::string& field, const std::string& column, const std::string& where) {
  if (!ParsesAsNumber(field))
    throw InputError(where + ": " + column + " " + Quoted(field) + " is not a number");
  const double value = std::strtod(field.c_str(), nullptr);
  // Catches a written "nan" or "inf" as well as overflow: strtod turns 1e999 into infinity.
  if (!std::isfinite(value))
    throw InputError(where + ": " + column + " " + Quoted(field) +
                     " is not a finite number (within the range of doubles)");
  return value;
}

// Where each field of a row stands: -1 for a column the file does not have.
struct Columns {
  // The defaults describe a file without a header: time first, value second.
  int member = -1, time = 0, value = 1, sigma = -1;
  std::size_t count = 0;  // 0 until the header or the first row sets it
};

// The order must match `slots` in HeaderColumns, which is indexed by the position found here.
const std::vector<std::string> ColumnNames = {"member", "time", "value", "sigma"};

// The columns a header names: each of member, time, value and sigma once at
// most, time and value needed.
Columns HeaderColumns(const std::vector<std::string>& fields, const std::string& line, const std::string& where) {
  Columns columns;
  // Cleared because the defaults 0 and 1 would count as columns already taken.
  columns.time = columns.value = -1;
  int* slots[] = {&columns.member, &columns.time, &columns.value, &columns.sigma};
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const auto named = std::find(ColumnNames.begin(), ColumnNames.end(), fields[f]);
    int* slot = named == ColumnNames.end() ? nullptr : slots[named - ColumnNames.begin()];
    // A column already set is a repeated name, refused like an unknown one.
    if (slot == nullptr || *slot >= 0)
      throw InputError(where + ": the header must be \"time,value\" or \"time,value,sigma\", with a "
                       "\"member\" column for a decay chain, each column once, not " + Quoted(line));
    *slot = static_cast<int>(f);
  }
  if (columns.time < 0 || columns.value < 0)
    throw InputError(where + ": the header " + Quoted(line) + " has no \"time\" or no \"value\" column");
  columns.count = fields.size();
  return columns;
}

}  // namespace

MeasuredData ReadMeasuredData(const std::string& path) {
  const std::string content = ReadBoundedFile(path, MaxDataFileBytes, "data file");
  MeasuredData data;
  data.path = path;
  Columns columns;
  // The last time and its line, of each member written (one entry without a
  // member column).
  std::map<std::string, std::pair<double, int>> last;
  int lineNumber = 0;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::string line = Trimmed(content.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    // Skipped lines have already been counted, so messages give the line number an editor shows.
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(lineNumber);
    const std::vector<std::string> fields = SplitCsvLine(line, where);
    // Only the first line read can be a header, told by its first field: "time,value" is one,
    // "0.5,3" is data.
    if (columns.count == 0 && !ParsesAsNumber(fields[0])) {
      columns = HeaderColumns(fields, line, where);
      continue;
    }
    if (columns.count == 0) {
      columns.count = fields.size();
      if (columns.count == 3) columns.sigma = 2;
    }
    // Without a header, rows of two or three fields are accepted, four are not; four need a header
    // with a member column.
    if (fields.size() != columns.count || columns.count < 2 || (columns.member < 0 && columns.count > 3))
      throw InputError(where + ": " + std::to_string(fields.size()) + " fields; each row holds " +
                       (columns.member >= 0 ? "the member, " : "") +
                       (columns.sigma >= 0                             ? "time, value and sigma"
                        : columns.count == 2 || columns.member >= 0 ? "time and value"
                                                                       : "time, value and optionally sigma"));
    if (data.times.size() == MaxDataRows)
      throw InputError(where + ": more than " + std::to_string(MaxDataRows) +
                       " rows; at most that many are read");
    const std::string& timeText = fields[static_cast<std::size_t>(columns.time)];
    const double time = FieldValue(timeText, "time", where);
    const double value = FieldValue(fields[static_cast<std::size_t>(columns.value)], "value", where);
    std::string member;
    if (columns.member >= 0) {
      member = Trimmed(fields[static_cast<std::size_t>(columns.member)]);
      RequireCleanText(member, where, "the member");
      if (member.empty()) throw InputError(where + ": the member is empty; name the member the row measures");
    }
    if (!(time > 0.0)) throw InputError(where + ": time " + Excerpt(timeText) + " is not positive");
    // Times must increase strictly, but per member: a at 1 and 2, then b at 1 is accepted, a
    // second a at 2 is not. Without a member column all rows share the entry of the empty name.
    const auto before = last.find(member);
    if (before != last.end() && !(time > before->second.first))
      throw InputError(where + ": time " + Excerpt(timeText) + " does not follow the time before it (" +
                       "line " + std::to_string(before->second.second) + "); times must increase" +
                       (columns.member >= 0 ? " within each member" : ""));
    last[member] = {time, lineNumber};
    // Rows without a sigma column get 1, which keeps the vectors aligned; hasSigma tells the two
    // cases apart.
    double sigma = 1.0;
    if (columns.sigma >= 0) {
      const std::string& sigmaText = fields[static_cast<std::size_t>(columns.sigma)];
      sigma = FieldValue(sigmaText, "sigma", where);
      if (!(sigma > 0.0))
        throw InputError(where + ": sigma " + Excerpt(sigmaText) + " must be positive (a standard deviation)");
    }
    data.times.push_back(time);
    data.values.push_back(value);
    data.sigmas.push_back(sigma);
    data.lines.push_back(lineNumber);
    // Stays empty without a member column, so it may be indexed by row only when it is filled.
    if (columns.member >= 0) data.members.push_back(member);
  }
  data.hasSigma = columns.sigma >= 0;
  if (data.times.empty()) throw InputError(path + ": no data rows (time,value[,sigma])");
  return data;
}

}  // namespace velk_tool
