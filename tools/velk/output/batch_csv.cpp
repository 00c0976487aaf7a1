#include "output/batch_csv.h"

#include <charconv>

#include "evaluation/parallel_rows.h"
#include "output/number_format.h"
#include "output/table_output.h"

namespace velk_tool {
namespace {

// A CSV cell as CsvRow writes it, without its line feed.
std::string CsvCell(const std::string& text) {
  std::string row = CsvRow({text});
  row.pop_back();
  return row;
}

void AppendIndex(std::string& text, std::size_t index) {
  char digits[24];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
}

}  // namespace

BatchCsvWriter::BatchCsvWriter(std::ostream& out, const std::vector<double>& times, BatchLayout layout,
                               bool withErrors, int threads)
    : out_(out), times_(times), layout_(layout), withErrors_(withErrors), threads_(threads) {
  for (double time : times) {
    std::string text;
    AppendExactNumber(text, time);
    timeTexts_.push_back(text);
  }
}

void BatchCsvWriter::WriteHeader() {
  std::vector<std::string> header = {"chain", "name"};
  if (layout_ == BatchLayout::Long) {
    header.insert(header.end(), {"time", "value"});
    if (withErrors_) header.push_back("error");
  } else {
    for (const std::string& time : timeTexts_) {
      header.push_back(time);
      if (withErrors_) header.push_back(time + " error");
    }
  }
  out_ << CsvRow(header);
}

void BatchCsvWriter::FormatRow(const ResultBlock& block, std::size_t r, std::string& text) const {
  const std::size_t timeCount = times_.size();
  std::string lead;
  AppendIndex(lead, block.first + r + 1);
  lead += ',';
  lead += CsvCell(block.chains[r].name);
  lead += ',';
  const double* values = block.values.data() + r * timeCount;
  const double* errors = withErrors_ ? block.errors.data() + r * timeCount : nullptr;
  if (layout_ == BatchLayout::Long) {
    for (std::size_t i = 0; i < timeCount; ++i) {
      text += lead;
      text += timeTexts_[i];
      text += ',';
      AppendExactNumber(text, values[i]);
      if (errors) {
        text += ',';
        AppendExactNumber(text, errors[i]);
      }
      text += '\n';
    }
    return;
  }
  lead.pop_back();
  text += lead;
  for (std::size_t i = 0; i < timeCount; ++i) {
    text += ',';
    AppendExactNumber(text, values[i]);
    if (errors) {
      text += ',';
      AppendExactNumber(text, errors[i]);
    }
  }
  text += '\n';
}

void BatchCsvWriter::Write(const ResultBlock& block) {
  if (!headerWritten_) WriteHeader();
  headerWritten_ = true;
  const std::size_t rows = block.chains.size();
  const std::size_t runs = std::max<std::size_t>(1, std::min<std::size_t>(rows, static_cast<std::size_t>(threads_)));
  std::vector<std::string> texts(runs);
  ForRowsInParallel(runs, static_cast<int>(runs), [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k)
      for (std::size_t r = rows * k / runs; r < rows * (k + 1) / runs; ++r) FormatRow(block, r, texts[k]);
  });
  for (const std::string& text : texts) out_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace velk_tool
