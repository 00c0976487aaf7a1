// The chains of one batch: a JSON array of chains, or a template chain and a
// CSV of parameter sets, one chain per row (a Monte Carlo sample).
//
// JSON:  [ <chain>, <chain>, ... ] or {"chains": [...]}, each <chain> in any
//        form of a chain file; streamed element by element.
// CSV:   a header row naming the columns, then one row per chain.  A column
//        "R.parameter" sets the parameter of record R (0 = the first record
//        of the template) in every row, e.g. "1.dispersivity"; "R.capacity.K"
//        sets factor K (0 to 2) of a solubility-limited source's capacity:
//        the labels of gradients, fits and studies.  How a file's labels
//        count is stated or shown as shared/parameter_label.h says; files written
//        for the earlier numbering from 1 stay readable with their marker.
//        An optional column "name" labels the rows.  Blank lines and lines
//        that start with # are skipped.  Every other parameter keeps the
//        template's value.
//
// The chains are kept as given.  ManypathArray reads one element count for
// all rows, so for the drop-in library every chain is brought to the longest
// one's (PaddedPathList): a shorter chain's last record is lengthened by the
// difference and the list padded with zeros that no record reads (the values
// are those of the chain as given).  The accurate engine takes each row's
// own element count and needs no padding.
#ifndef VELK_TOOL_INPUT_BATCH_INPUT_H
#define VELK_TOOL_INPUT_BATCH_INPUT_H

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "input/chain.h"

namespace velk_tool {

// The most chains one batch may hold, and the most values (chains times
// times) it may ask for.  The rows stream through in blocks, so memory no
// longer bounds them; they stay as the documented limits of a batch.  A
// regular file's rows are counted before any chain is built.
constexpr std::size_t MaxBatchChains = 1000000;
constexpr std::size_t MaxBatchValues = 50000000;

struct BatchInput {
  std::vector<Chain> chains;
  int pathListLength = 0;  // of the longest chain
};

// One row of a batch as read, before its chain is built: a CSV line, or an
// element of the JSON array.
struct PendingRow {
  long lineNumber = 0;  // where the row begins in the file
  long column = 1;      // (JSON: an element may begin inside a line)
  std::string line;     // the CSV line, or the element's JSON text
};

// The rows of a batch file, read block by block (Read, on one thread) and
// built into chains on any thread (Build is const and keeps no state).
class BatchSource {
 public:
  virtual ~BatchSource() = default;
  // Up to `rows` more rows in `block` (cleared first); false at the end.
  virtual bool Read(std::size_t rows, std::vector<PendingRow>& block) = 0;
  // The chain of a row; `index` counts the batch's chains from 0.
  virtual Chain Build(const PendingRow& row, std::size_t index) const = 0;
  // The rows of the whole batch when known beforehand, else 0.
  virtual std::size_t KnownRows() const = 0;
  // The units the template gives ("" without a template or unit).
  virtual std::string TimeUnit() const { return ""; }
  virtual std::string OutputUnit() const { return ""; }
};

// `maxChains` bounds the chains (MaxBatchChains, or fewer when the times
// would make more than MaxBatchValues values).  Opening a CSV reads and
// checks the template and the header.
std::unique_ptr<BatchSource> OpenBatchJson(const std::string& path, std::size_t maxChains);
std::unique_ptr<BatchSource> OpenBatchCsv(const std::string& csvPath, const std::string& templatePath,
                                          std::size_t maxChains);

// Sets pathListLength to the longest chain's element count.
void SetCommonLength(BatchInput& batch);

// The chain's path list brought to `length` elements (see above).
std::vector<double> PaddedPathList(const Chain& chain, int length);

}  // namespace velk_tool

#endif
