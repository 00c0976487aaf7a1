/*
 * Turns a batch file into chains in two stages: Read hands out raw rows in blocks and counts them
 * against the bound, and Build makes one row into a Chain through ChainFromJson, which checks the
 * values. The JSON source takes an array element as a whole chain, while the CSV source writes the
 * row's numbers into a copy of the template's records. Read advances the stream and the row count,
 * so it belongs to one thread at a time; Build uses just what the constructor set. Faults in the
 * input end in an InputError that names the place.
 */
#include "input/batch_input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "input/bounded_file.h"
#include "input/csv_line.h"
#include "input/input_error.h"
#include "input/input_text.h"
#include "input/json_array_stream.h"
#include "input/json_file.h"
#include "input/line_stream.h"
#include "input/record_kinds.h"
#include "input/suggest.h"
#include "shared/parameter_label.h"

namespace velk_tool {
namespace {

using nlohmann::json;

// A record carries a "kind" and a chain object does not, so this tells the first record of a lone
// chain from the first chain of a batch.
bool LooksLikeRecord(const json& item) { return item.is_object() && item.contains("kind"); }

// What one CSV column sets.
struct Column {
  std::string header;       // as the file writes it
  bool isName = false;
  std::size_t record = 0;   // index into the template's array of records
  std::string parameter;
  int factor = NoFactor;    // index of a capacity factor, "R.capacity.K"
  int member = NoMember;    // a decay-chain member's: "R.retardation.M", "R.members.M.decay"
  std::string group;        // "members" when the parameter is in a member's own object
  static constexpr int NoFactor = velk::labels::ParameterLabel::NoFactor;
  static constexpr int NoMember = velk::labels::ParameterLabel::NoMember;
};

// A column of a header whose labels count from `base`, read as every
// parameter label is (shared/parameter_label.h).
Column ParseColumn(const std::string& header, const json& records, std::size_t memberCount, int base,
                   const std::string& where) {
  Column column;
  column.header = header;
  // A name column sets no parameter and leaves the other fields at their defaults, so Build has to
  // test isName before it calls SetParameter.
  if (header == velk::labels::NameColumn) {
    column.isName = true;
    return column;
  }
  if (header.empty()) throw InputError(where + ": a column has no name");
  // The template was read as a chain: a decay chain's legs are among a
  // decay chain's kinds.
  std::vector<RecordKind> kinds;
  // The kinds are listed in the order of the records, because the record number that ReadLabel
  // finds is later used as an index into the same array.
  for (const json& record : records) {
    const std::string kindName = record.at("kind").get<std::string>();
    if (const KindDescription* kind = KindNamed(kindName, memberCount > 0)) kinds.push_back(kind->kind);
  }
  const velk::labels::LabelReading reading =
      velk::labels::ReadLabel(header, kinds, base, [](const std::string& text) { return Quoted(text); });
  if (!reading.label) throw InputError(where + ": column " + Quoted(header) + ": " + reading.problem);
  const velk::labels::ParameterLabel& label = *reading.label;
  column.record = label.record;
  column.parameter = label.parameter->name;
  column.factor = label.factor;
  column.member = label.member;
  if (label.members) column.group = label.members->name;
  // ReadLabel gets the kinds but not the number of members, so a member beyond the chain's last is
  // caught here, before SetParameter uses it as an array index.
  const std::string outside = velk::labels::MemberOutsideChain(label, memberCount, base);
  if (!outside.empty()) throw InputError(where + ": column " + Quoted(header) + ": " + outside);
  return column;
}

// Neither blank nor a comment: the header or a row.
bool IsDataLine(const std::string& line) {
  // The first character that is neither a space nor a tab decides, so an indented # still starts a
  // comment.
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && line[first] != '#';
}

// `count` is the file's rows, or (`streamed`) the row that passed the bound.
std::string TooManyChains(const std::string& path, std::size_t count, std::size_t maxChains,
                          bool streamed = false) {
  // Streaming stops at the first row past the bound, so the total is not known then: with a bound
  // of 1000 the counter stands at 1001 and the text says "more than 1000".
  return path + ": " + (streamed ? "more than " + std::to_string(count - 1) : std::to_string(count)) +
         " chains; a batch holds at most " +
         std::to_string(maxChains) + " at these times (at most " + std::to_string(MaxBatchChains) +
         " chains and " + std::to_string(MaxBatchValues) + " values: chains times times)";
}

void SetParameter(json& records, const Column& column, double value) {
  json& record = records[column.record];
  if (column.member != Column::NoMember) {
    const std::size_t member = static_cast<std::size_t>(column.member);
    // With a group the value belongs to the member's own object, as in
    // record["members"][1]["decay"]; without one the parameter is itself a list over the members,
    // as in record["retardation"][1].
    if (!column.group.empty())
      record[column.group][member][column.parameter] = value;
    else
      record[column.parameter][member] = value;
    return;
  }
  if (column.factor == Column::NoFactor) {
    record[column.parameter] = value;
    return;
  }
  json& capacity = record[column.parameter];
  // A capacity given as one number means that number with two factors of 1, so it is spread out
  // before one factor is replaced: 5 becomes [5, 1, 1], and setting factor 2 to 0.5 gives [5, 1,
  // 0.5]. Indexing the bare number would throw.
  if (!capacity.is_array()) capacity = json::array({capacity, 1.0, 1.0});
  capacity[static_cast<std::size_t>(column.factor)] = value;
}

}  // namespace

// An empty batch gets the length 0.
void SetCommonLength(BatchInput& batch) {
  std::size_t longest = 0;
  for (const Chain& chain : batch.chains) longest = std::max(longest, chain.pathList.size());
  batch.pathListLength = static_cast<int>(longest);
}

std::vector<double> PaddedPathList(const Chain& chain, int length) {
  std::vector<double> padded = chain.pathList;
  const std::size_t target = static_cast<std::size_t>(length);
  if (padded.size() >= target) return padded;
  // Needs at least one record, which FindRecords ensures for a chain built by ChainFromJson.
  const Record& last = chain.records.back();
  // The record's length stands one element after its start. It must grow before the resize, while
  // padded.size() is still the old size: a list of 12 brought to 15, whose last record has length
  // 5, gets the length 8 and then three zeros, so the lengths still end at the end of the list.
  padded[static_cast<std::size_t>(last.start) + 1] += static_cast<double>(target - padded.size());
  padded.resize(target, 0.0);
  return padded;
}

namespace {

// A JSON array of chains, streamed element by element (JsonArrayStream);
// each element is parsed and built on its own.
class JsonBatchSource : public BatchSource {
 public:
  JsonBatchSource(const std::string& path, std::size_t maxChains)
      : path_(path), maxChains_(maxChains), elements_(path, MaxBatchFileBytes, "batch file") {}

  bool Read(std::size_t rows, std::vector<PendingRow>& block) override {
    block.clear();
    PendingRow row;
    TextStart start;
    // The size is tested first, so that Next is not called for a full block; the element it read
    // would be lost.
    while (block.size() < rows && elements_.Next(row.line, start)) {
      if (++rowsRead_ > maxChains_) throw InputError(TooManyChains(path_, rowsRead_, maxChains_, true));
      row.lineNumber = start.line;
      // The place where the element began travels with the row, so that Build can report a JSON
      // error by its position in the file and not in the element's own text.
      row.column = start.column;
      block.push_back(row);
    }
    return !block.empty();
  }

  Chain Build(const PendingRow& row, std::size_t index) const override {
    const json element = ParseJsonText(row.line, path_, {row.lineNumber, row.column});
    // The first element is enough to recognise a file that holds one chain, since its elements are
    // records or numbers.
    if (index == 0 && (LooksLikeRecord(element) || element.is_number()))
      throw InputError(path_ + ": this is one chain; a batch file is an array of chains, "
                               "[[...], [...]], or use --template with a CSV");
    const std::string number = std::to_string(index + 1);
    return ChainFromJson(element, path_ + ": chain " + number, "chain " + number);
  }

  // The number of elements shows only when the stream reaches the end of the array.
  std::size_t KnownRows() const override { return 0; }

 private:
  std::string path_;
  std::size_t maxChains_;
  JsonArrayStream elements_;
  std::size_t rowsRead_ = 0;
};

// A template and a CSV of parameter sets, streamed line by line.  A regular
// file's rows are counted in a first pass, so that too many are refused
// before any chain is built; a pipe's as they come.
class CsvBatchSource : public BatchSource {
 public:
  CsvBatchSource(const std::string& csvPath, const std::string& templatePath, std::size_t maxChains)
      : path_(csvPath), maxChains_(maxChains) {
    templateDocument_ = ReadJsonFile(templatePath, MaxChainFileBytes, "template chain file");
    // Checks the template as a chain of its own first.
    const Chain templateChain = ChainFromJson(templateDocument_, templatePath, FileStem(templatePath));
    // ParseColumn reads the "kind" of every template record, which the bare numbers of a path list
    // do not have.
    if (templateChain.raw)
      throw InputError(templatePath + ": a template names its parameters: give its records as "
                                      "objects, not a raw path list");
    timeUnit_ = templateChain.timeUnit;
    memberCount_ = templateChain.memberNames.size();
    outputUnit_ = templateChain.outputUnit;
    // ChainFromJson has accepted the document, so it is either the array itself or an object with
    // a "chain". The object's units are not part of the records, which is why they are kept
    // separately above.
    records_ = templateDocument_.is_object() ? templateDocument_.at("chain") : templateDocument_;

    lines_ = std::make_unique<LineStream>(csvPath, MaxBatchFileBytes, "batch file");
    if (lines_->IsRegularFile()) {
      std::size_t dataLines = 0;
      // Counting uses a second stream on the same path, so that lines_ still stands at the
      // beginning for the header.
      LineStream counting(csvPath, MaxBatchFileBytes, "batch file");
      for (std::string line; counting.Next(line);) dataLines += IsDataLine(line) ? 1 : 0;
      // The header is one of the data lines: with a bound of 1000 chains, 1001 lines pass and 1002
      // are refused as 1001 chains.
      if (dataLines > maxChains + 1) throw InputError(TooManyChains(csvPath, dataLines - 1, maxChains));
      // Without data lines the subtraction would wrap round to a huge unsigned count; the missing
      // header is reported below.
      knownRows_ = dataLines > 0 ? dataLines - 1 : 0;
    }
    std::string line;
    std::optional<int> markedBase;
    while (lines_->Next(line)) {
      if (!IsDataLine(line)) {
        // The first line before the header that states a numbering wins, and later ones are not
        // looked at.
        if (!markedBase) markedBase = velk::labels::MarkedBase(line);
        continue;
      }
      const std::string where = csvPath + ":" + std::to_string(lines_->LineNumber());
      const std::vector<std::string> fields = SplitCsvLine(line, where);
      // Read with the wrong base, a label would set the parameter of a neighbouring record without
      // any sign, so a header whose numbering stays open is refused.
      const std::optional<int> base = velk::labels::HeaderBase(markedBase, fields);
      if (!base)
        throw InputError(where + ": " + velk::labels::UnstatedNumbering() + ". " +
                         velk::labels::NumberingRule() + ". " + velk::labels::MarkingAdvice());
      for (const std::string& header : fields) {
        columns_.push_back(ParseColumn(header, records_, memberCount_, *base, where));
        // The column just added is the last one, so the loop compares it with the earlier ones
        // alone. Two equal columns would write to the same place, and the later value would win.
        for (std::size_t c = 0; c + 1 < columns_.size(); ++c)
          if (fields[c] == header) throw InputError(where + ": column " + Quoted(header) + " appears twice");
      }
      // The stream now stands just behind the header, where Read goes on.
      break;
    }
    if (columns_.empty()) throw InputError(csvPath + ": the file has no header row");
  }

  bool Read(std::size_t rows, std::vector<PendingRow>& block) override {
    block.clear();
    std::string line;
    while (block.size() < rows && lines_->Next(line)) {
      if (!IsDataLine(line)) continue;
      if (++rowsRead_ > maxChains_) throw InputError(TooManyChains(path_, rowsRead_, maxChains_, true));
      PendingRow row;
      row.lineNumber = lines_->LineNumber();
      row.line = std::move(line);
      block.push_back(std::move(row));
    }
    // Blocks with rows leave the counter above 0, so this catches a file that ends before its
    // first row, while a later call at the end just returns false.
    if (rowsRead_ == 0) throw InputError(path_ + ": the file has a header but no rows");
    return !block.empty();
  }

  Chain Build(const PendingRow& row, std::size_t index) const override {
    const std::string where = path_ + ":" + std::to_string(row.lineNumber);
    const std::vector<std::string> fields = SplitCsvLine(row.line, where);
    // Fields and columns are walked with one index below, so their numbers have to agree.
    if (fields.size() != columns_.size())
      throw InputError(where + ": " + std::to_string(fields.size()) + " fields, but the header has " +
                       std::to_string(columns_.size()) + " columns");
    // A fresh copy for the row keeps the values of other rows out and leaves records_ unchanged
    // for builds on other threads.
    json chainRecords = records_;
    std::string name = "row " + std::to_string(index + 1);
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      if (columns_[c].isName) {
        name = fields[c];
        continue;
      }
      const std::string& text = fields[c];
      char* end = nullptr;
      // strtod reports a range error through errno and does not reset it on success, so an old
      // value has to be cleared first.
      errno = 0;
      const double value = std::strtod(text.c_str(), &end);
      // strtod stops at the first character that cannot belong to the number, so "1.5m" leaves "m"
      // behind. An empty text leaves nothing behind and needs its own test.
      const bool notANumber = text.empty() || *end != '\0';
      // strtod also takes the words "inf" and "nan" without an error, hence the test with
      // isfinite.
      if (notANumber || errno == ERANGE || !std::isfinite(value))
        throw InputError(where + ": column " + std::to_string(c + 1) + " (" + columns_[c].header +
                         "): " + Quoted(text) +
                         (notANumber ? " is not a number" : " lies outside the range of doubles (about 1.8e308)"));
      SetParameter(chainRecords, columns_[c], value);
    }
    // The changed records pass the same checks as a chain file, with the CSV line as the origin in
    // messages.
    return ChainFromJson(chainRecords, where, name);
  }

  std::size_t KnownRows() const override { return knownRows_; }
  std::string TimeUnit() const override { return timeUnit_; }
  std::string OutputUnit() const override { return outputUnit_; }

 private:
  std::string path_;
  std::size_t maxChains_;
  json templateDocument_;
  json records_;
  std::size_t memberCount_ = 0;  // of a decay chain template
  std::string timeUnit_, outputUnit_;
  std::unique_ptr<LineStream> lines_;
  std::vector<Column> columns_;
  // Stays 0 for a pipe, which is not counted beforehand.
  std::size_t knownRows_ = 0;
  std::size_t rowsRead_ = 0;
};

}  // namespace

std::unique_ptr<BatchSource> OpenBatchJson(const std::string& path, std::size_t maxChains) {
  return std::make_unique<JsonBatchSource>(path, maxChains);
}

std::unique_ptr<BatchSource> OpenBatchCsv(const std::string& csvPath, const std::string& templatePath,
                                          std::size_t maxChains) {
  return std::make_unique<CsvBatchSource>(csvPath, templatePath, maxChains);
}

}  // namespace velk_tool
