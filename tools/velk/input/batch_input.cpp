#include "input/batch_input.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "input/bounded_file.h"
#include "input/csv_line.h"
#include "input/input_error.h"
#include "input/json_file.h"
#include "input/suggest.h"

namespace velk_tool {
namespace {

using nlohmann::json;

bool LooksLikeRecord(const json& item) { return item.is_object() && item.contains("kind"); }

// Splits one CSV line; a field may be double-quoted, with "" for a quote.
// What one CSV column sets.
struct Column {
  bool isName = false;
  std::size_t record = 0;  // index into the template's array of records
  std::string parameter;
  int factor = 0;          // 1..3 for "R.capacity.K", 0 otherwise
};

Column ParseColumn(const std::string& header, const json& records, const std::string& where) {
  Column column;
  if (header == "name") {
    column.isName = true;
    return column;
  }
  const std::string format = " (a column is \"name\" or \"RECORD.parameter\", e.g. \"2.dispersivity\")";
  const std::size_t dot = header.find('.');
  if (header.empty()) throw InputError(where + ": a column has no name" + format);
  if (dot == std::string::npos)
    throw InputError(where + ": column \"" + header + "\" names no record" + format);
  const std::string recordText = header.substr(0, dot);
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(recordText.c_str(), &end, 10);
  if (recordText.empty() || *end != '\0' || errno == ERANGE)
    throw InputError(where + ": column \"" + header + "\": \"" + recordText +
                     "\" is not a record number" + format);
  if (number < 1 || number > static_cast<long>(records.size()))
    throw InputError(where + ": column \"" + header + "\": the template has records 1 to " +
                     std::to_string(records.size()));
  column.record = static_cast<std::size_t>(number - 1);
  std::string rest = header.substr(dot + 1);
  const std::string kindName = records[column.record].at("kind").get<std::string>();
  const KindDescription* kindInfo = nullptr;
  for (const KindDescription& candidate : AllKinds())
    if (candidate.name == kindName) kindInfo = &candidate;
  const std::vector<std::string> names = ParameterNames(*kindInfo);
  const std::size_t factorDot = rest.find('.');
  if (factorDot != std::string::npos) {
    const std::string factorText = rest.substr(factorDot + 1);
    rest = rest.substr(0, factorDot);
    if (rest != "capacity" || (factorText != "1" && factorText != "2" && factorText != "3"))
      throw InputError(where + ": column \"" + header +
                       "\": only a capacity has factors, named \"R.capacity.1\" to \"R.capacity.3\"");
    column.factor = factorText[0] - '0';
  }
  if (std::find(names.begin(), names.end(), rest) == names.end())
    throw InputError(where + ": column \"" + header + "\": record " + std::to_string(number) +
                     " is a \"" + kindName + "\" record, which has no parameter \"" + rest + "\"" +
                     DidYouMean(rest, names) + " (it takes " + QuotedList(names) + ")");
  column.parameter = rest;
  return column;
}

// Lines that are neither blank nor comments: the header and the rows.
std::size_t CountDataLines(const std::string& content) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::size_t first = content.find_first_not_of(" \t\r", start);
    if (first < end && content[first] != '#') ++count;
    start = end + 1;
  }
  return count;
}

std::string TooManyChains(const std::string& path, std::size_t count, std::size_t maxChains) {
  return path + ": " + std::to_string(count) + " chains; a batch holds at most " +
         std::to_string(maxChains) + " at these times (at most " + std::to_string(MaxBatchChains) +
         " chains and " + std::to_string(MaxBatchValues) + " values: chains times times)";
}

void SetParameter(json& records, const Column& column, double value) {
  json& record = records[column.record];
  if (column.factor == 0) {
    record[column.parameter] = value;
    return;
  }
  json& capacity = record[column.parameter];
  if (!capacity.is_array()) capacity = json::array({capacity, 1.0, 1.0});
  capacity[static_cast<std::size_t>(column.factor - 1)] = value;
}

}  // namespace

void SetCommonLength(BatchInput& batch) {
  std::size_t longest = 0;
  for (const Chain& chain : batch.chains) longest = std::max(longest, chain.pathList.size());
  batch.pathListLength = static_cast<int>(longest);
}

std::vector<double> PaddedPathList(const Chain& chain, int length) {
  std::vector<double> padded = chain.pathList;
  const std::size_t target = static_cast<std::size_t>(length);
  if (padded.size() >= target) return padded;
  const Record& last = chain.records.back();
  padded[static_cast<std::size_t>(last.start) + 1] += static_cast<double>(target - padded.size());
  padded.resize(target, 0.0);
  return padded;
}

BatchInput ReadBatchJson(const std::string& path, std::size_t maxChains) {
  const json document = ReadJsonFile(path, MaxBatchFileBytes, "batch file");
  const json* chains = &document;
  if (document.is_object()) {
    if (!document.contains("chains") || document.size() != 1)
      throw InputError(path + ": a batch file is an array of chains, or an object with only "
                              "\"chains\": an array of chains");
    chains = &document.at("chains");
  }
  if (!chains->is_array())
    throw InputError(path + ": a batch file is an array of chains");
  if (chains->empty()) throw InputError(path + ": the batch holds no chain");
  if (LooksLikeRecord(chains->front()) || chains->front().is_number())
    throw InputError(path + ": this is one chain; a batch file is an array of chains, "
                            "[[...], [...]], or use --template with a CSV");
  if (chains->size() > maxChains) throw InputError(TooManyChains(path, chains->size(), maxChains));
  BatchInput batch;
  for (std::size_t i = 0; i < chains->size(); ++i) {
    const std::string number = std::to_string(i + 1);
    batch.chains.push_back(ChainFromJson((*chains)[i], path + ": chain " + number, "chain " + number));
  }
  SetCommonLength(batch);
  return batch;
}

BatchInput ReadBatchCsv(const std::string& csvPath, const std::string& templatePath,
                        std::size_t maxChains) {
  const json templateDocument = ReadJsonFile(templatePath, MaxChainFileBytes, "template chain file");
  // Checks the template as a chain of its own first.
  const Chain templateChain = ChainFromJson(templateDocument, templatePath, FileStem(templatePath));
  if (templateChain.raw)
    throw InputError(templatePath + ": a template names its parameters: give its records as "
                                    "objects, not a raw path list");
  const json& records = templateDocument.is_object() ? templateDocument.at("chain") : templateDocument;

  const std::string content = ReadBoundedFile(csvPath, MaxBatchFileBytes, "batch file");
  const std::size_t rows = CountDataLines(content);
  if (rows > maxChains + 1) throw InputError(TooManyChains(csvPath, rows - 1, maxChains));
  std::istringstream file(content);
  BatchInput batch;
  std::vector<Column> columns;
  std::string line;
  for (long lineNumber = 1; std::getline(file, line); ++lineNumber) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#')
      continue;
    const std::string where = csvPath + ":" + std::to_string(lineNumber);
    const std::vector<std::string> fields = SplitCsvLine(line, where);
    if (columns.empty()) {
      for (const std::string& header : fields) {
        columns.push_back(ParseColumn(header, records, where));
        for (std::size_t c = 0; c + 1 < columns.size(); ++c)
          if (fields[c] == header) throw InputError(where + ": column \"" + header + "\" appears twice");
      }
      continue;
    }
    if (fields.size() != columns.size())
      throw InputError(where + ": " + std::to_string(fields.size()) + " fields, but the header has " +
                       std::to_string(columns.size()) + " columns");
    json chainRecords = records;
    std::string name = "row " + std::to_string(batch.chains.size() + 1);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].isName) {
        name = fields[c];
        continue;
      }
      const std::string& text = fields[c];
      char* end = nullptr;
      errno = 0;
      const double value = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        throw InputError(where + ": column " + std::to_string(c + 1) + " (" +
                         (columns[c].factor ? std::to_string(columns[c].record + 1) + ".capacity." +
                                                  std::to_string(columns[c].factor)
                                            : std::to_string(columns[c].record + 1) + "." +
                                                  columns[c].parameter) +
                         "): \"" + text + "\" is not a number");
      SetParameter(chainRecords, columns[c], value);
    }
    batch.chains.push_back(ChainFromJson(chainRecords, where, name));
  }
  if (columns.empty()) throw InputError(csvPath + ": the file has no header row");
  if (batch.chains.empty()) throw InputError(csvPath + ": the file has a header but no rows");
  SetCommonLength(batch);
  return batch;
}

}  // namespace velk_tool
