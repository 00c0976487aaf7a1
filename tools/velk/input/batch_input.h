// The chains of one batch: a JSON array of chains, or a template chain and a
// CSV of parameter sets, one chain per row (a Monte Carlo sample).
//
// JSON:  [ <chain>, <chain>, ... ] or {"chains": [...]}, each <chain> in any
//        form of a chain file.
// CSV:   a header row naming the columns, then one row per chain.  A column
//        "R.parameter" sets the parameter of record R (1 = the first record
//        of the template) in every row, e.g. "2.dispersivity"; "R.capacity.K"
//        sets factor K (1 to 3) of a solubility-limited source's capacity.  An
//        optional column "name" labels the rows.  Blank lines and lines that
//        start with # are skipped.  Every other parameter keeps the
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

#include <string>
#include <vector>

#include "input/chain.h"

namespace velk_tool {

// The most chains one batch may hold, and the most values (chains times
// times) it may ask for: the results and their error estimates are held in
// memory before they are written (16 bytes a value).
constexpr std::size_t MaxBatchChains = 1000000;
constexpr std::size_t MaxBatchValues = 50000000;

struct BatchInput {
  std::vector<Chain> chains;
  int pathListLength = 0;  // of the longest chain
};

// `maxChains` bounds the chains (MaxBatchChains, or fewer when the times
// would make more than MaxBatchValues values); it is checked before the
// chains are built.
BatchInput ReadBatchJson(const std::string& path, std::size_t maxChains);
BatchInput ReadBatchCsv(const std::string& csvPath, const std::string& templatePath,
                        std::size_t maxChains);

// Sets pathListLength to the longest chain's element count.
void SetCommonLength(BatchInput& batch);

// The chain's path list brought to `length` elements (see above).
std::vector<double> PaddedPathList(const Chain& chain, int length);

}  // namespace velk_tool

#endif
