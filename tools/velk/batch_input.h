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
// ManypathArray reads one element count for all rows, so every chain of a
// batch is brought to the longest one's: a shorter chain's last record is
// lengthened by the difference and the list padded with zeros that no record
// reads (the values are those of the chain as given).  Template rows all have
// the template's shape and need no padding.
#ifndef VELK_TOOL_BATCH_INPUT_H
#define VELK_TOOL_BATCH_INPUT_H

#include <string>
#include <vector>

#include "chain.h"

namespace velk_tool {

struct BatchInput {
  std::vector<Chain> chains;
  int pathListLength = 0;  // of every chain, after padding
  int paddedChains = 0;    // how many were lengthened
};

BatchInput ReadBatchJson(const std::string& path);
BatchInput ReadBatchCsv(const std::string& csvPath, const std::string& templatePath);

// Brings every chain to the longest one's element count (see above).
void PadToCommonLength(BatchInput& batch);

}  // namespace velk_tool

#endif
