/*
 * Loads comma-separated tables of exact values for the accuracy tests and measures how far a
 * computed double lies from one. The three readers follow one path: open the file, check its
 * header, then split, count and convert each non-blank row. Problems are recorded as non-fatal
 * test failures and reading goes on where it can, so a caller may receive a partial or empty
 * result.
 */
#include "reference_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velk::test {
namespace {

// Quotes have no special meaning. An empty field between commas is kept, but nothing follows a
// trailing comma: "a,,b" gives three fields and "a,b," gives two.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, ',')) fields.push_back(field);
  return fields;
}

// Elements are separated by whitespace, since commas already separate the columns; empty text
// gives an empty list.
std::vector<double> ParseList(const std::string& text) {
  std::vector<double> list;
  std::stringstream stream(text);
  std::string element;
  while (stream >> element) list.push_back(std::strtod(element.c_str(), nullptr));
  return list;
}

}  // namespace

std::vector<ReferenceCurve> ReadReferenceCurves(const std::string& path) {
  std::vector<ReferenceCurve> curves;
  std::ifstream file(path);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return curves;
  }
  std::string line;
  std::getline(file, line);
  // A wrong header is reported but the rows are still read; an empty file also ends up here, with
  // an empty line.
  if (line != "family,label,time,value,path_list") ADD_FAILURE() << "unexpected header " << line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.size() != 5) {
      ADD_FAILURE() << "malformed row " << line;
      continue;
    }
    const std::vector<double> pathList = ParseList(fields[4]);
    // Only the previous curve is compared, so rows of chains A, A, B, A give three curves. The
    // empty test must come first, because back() needs an element.
    if (curves.empty() || curves.back().pathList != pathList || curves.back().family != fields[0]) {
      curves.push_back(ReferenceCurve{fields[0], {}, pathList, {}, {}});
    }
    // Taken after the push_back, which may move the curves. The three lists grow together, so one
    // index serves label, time and value.
    ReferenceCurve& curve = curves.back();
    curve.labels.push_back(fields[1]);
    curve.times.push_back(std::strtod(fields[2].c_str(), nullptr));
    curve.exact.push_back(std::strtold(fields[3].c_str(), nullptr));
  }
  return curves;
}

std::vector<DecayReferenceRow> ReadDecayReferenceRows(const std::string& path) {
  std::vector<DecayReferenceRow> rows;
  std::ifstream file(path);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return rows;
  }
  std::string line;
  std::getline(file, line);
  if (line != "family,label,time,member,value,path_list") ADD_FAILURE() << "unexpected header " << line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.size() != 6) {
      ADD_FAILURE() << "malformed row " << line;
      continue;
    }
    // The initialiser is positional, so its order must follow the struct's members.
    rows.push_back(DecayReferenceRow{fields[0], fields[1], std::strtod(fields[2].c_str(), nullptr),
                                     std::atoi(fields[3].c_str()),
                                     std::strtold(fields[4].c_str(), nullptr), ParseList(fields[5])});
  }
  return rows;
}

std::vector<DecayGradientReferenceRow> ReadDecayGradientReferenceRows(const std::string& path) {
  std::vector<DecayGradientReferenceRow> rows;
  std::ifstream file(path);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return rows;
  }
  std::string line;
  std::getline(file, line);
  if (line != "label,time,member,element,derivative,path_list")
    ADD_FAILURE() << "unexpected header " << line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.size() != 6) {
      ADD_FAILURE() << "malformed row " << line;
      continue;
    }
    rows.push_back(DecayGradientReferenceRow{
        fields[0], std::strtod(fields[1].c_str(), nullptr), std::atoi(fields[2].c_str()),
        std::atoi(fields[3].c_str()), std::strtold(fields[4].c_str(), nullptr), ParseList(fields[5])});
  }
  return rows;
}

long double RelativeError(double value, long double exact) {
  // Widening before subtracting keeps the digits of exact that a double would lose.
  const long double difference = std::fabs(static_cast<long double>(value) - exact);
  return exact == 0 ? difference : difference / std::fabs(exact);
}

}  // namespace velk::test
