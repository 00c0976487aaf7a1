// Coverage-guided fuzz target for the accurate engine's entry points
// (libFuzzer, with AddressSanitizer and UndefinedBehaviorSanitizer):
// velk_evaluate, velk_evaluate_gradient, velk_evaluate_batch and the decay
// chain's velk_decay_chain_members, velk_evaluate_decay_chain and
// velk_evaluate_decay_chain_gradient.
//
// Input encoding (fuzz/accurate/make_corpus.py writes seeds in it):
//   byte 0   below 192: entry = byte % 3 (0 evaluate, 1 gradient, 2 batch of
//            two rows); from 192 a decay chain's, 3 + byte % 3 (3 its member
//            count and values, 4 its gradient, 5 its gradient without time
//            derivatives)
//   byte 1   count = 1 + byte % 4 (times)
//   byte 2   length = 7 + byte below 200 (7 .. 206), else 7 * (byte - 190)
//            (70 .. 455: enough records to pass the engine's limits)
//   then values, each one token: the tolerance, the count times and the
//   path list's length elements, until the input ends.  A token is one byte t:
//     t < 32         SpecialValues[t]
//     32 <= t < 240  (t - 136) / 8   (-13 .. 12.875 in steps of 1/8)
//     t >= 240       the next 8 bytes as a little-endian double (missing
//                    bytes are 0): any value at all
//   Missing header bytes read as 0, missing values as 0.  In the decay
//   entries the tokens 238 and 239 (12.75 and 12.875) stand for the decay
//   chain's leg and source kind codes, 103 and -103, so that mutations make
//   and move decay records.
//
// Every array the engine is given is a heap block of exactly the size the
// call names (path list, times, values, errors, gradients), so that
// AddressSanitizer reports any access beyond.
//
// Checks, each ending the process through abort() when it fails:
//   - a status >= 0 comes with finite, non-negative values, errors that are
//     numbers >= 0, and (gradient) finite derivatives whose errors are
//     numbers >= 0; a positive status is at most the count;
//   - a negative status comes with NaN in every value and error, and a
//     message of its own;
//   - the gradient's values, when both calls succeed, are velk_evaluate's,
//     bit for bit, with the same status;
//   - each batch row is velk_evaluate's, bit for bit, with its status;
//   - decay chains: velk_decay_chain_members's refusal is the evaluation's,
//     which then writes nothing; an evaluation that fails after reading
//     writes NaN everywhere; a status >= 0 is at most members * count with
//     finite values and errors >= 0; every gradient row (pre-filled with
//     NaN) is written, finite with errors >= 0, and the gradient's values,
//     errors and status are velk_evaluate_decay_chain's, bit for bit (the
//     gradient entries at the first time alone).
// Each call returning at all is checked by libFuzzer's -timeout.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "velk.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

constexpr double SpecialValues[32] = {
    0.0,   -0.0,    1.0,     -1.0,    -2.0,   2.0,    0.5,     7.0,
    10.0,  3.0,     1e-300,  5e-324,  1e300,  1e308,  DBL_MAX, Inf,
    -Inf,  std::numeric_limits<double>::quiet_NaN(), 1e-310, 65535.0,
    1e-56, 1e121,   0.1,     0.01,    100.0,  1e-17,  20.0,    4.0,
    5.0,   0.001,   1e6,     1e-12,
};

// The length byte from which lists are long (many records).
constexpr uint8_t LongListTag = 200;
constexpr int LongListBase = 190;
constexpr int RecordElements = 7;
constexpr int MaxTimes = 4;
constexpr int BatchRows = 2;
constexpr uint8_t DecayEntriesTag = 192;
constexpr int DecayEntry = 3, DecayGradientEntry = 4, DecayGradientWithoutSlopesEntry = 5;
// The tokens that stand for the decay kinds in the decay entries.
constexpr double DecayLegToken = 12.75, DecaySourceToken = 12.875;
constexpr double DecayLegKind = 103, DecaySourceKind = -103;
// The batch call's worker threads: 2, or VELK_FUZZ_BATCH_THREADS.  Which
// thread takes which row, and their racing coverage counters, vary from run
// to run: the fuzz job's deterministic run asks for 1.
int BatchThreads() {
  static const int threads = [] {
    const char* text = std::getenv("VELK_FUZZ_BATCH_THREADS");
    return text ? std::atoi(text) : 2;
  }();
  return threads;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return position_ >= size_; }
  uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }
  double Value() {
    if (Empty()) return 0.0;
    const uint8_t tag = Byte();
    if (tag < 32) return SpecialValues[tag];
    if (tag < 240) return (static_cast<int>(tag) - 136) / 8.0;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(Byte()) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// A heap block of exactly n doubles (never empty: n >= 1 here).
std::unique_ptr<double[]> Block(size_t n, double fill) {
  std::unique_ptr<double[]> block(new double[n]);
  for (size_t i = 0; i < n; ++i) block[i] = fill;
  return block;
}

[[noreturn]] void Fail(const char* what, int status, double a) {
  std::fprintf(stderr, "accurate_engine_fuzzer: %s (status %d, %.17g)\n", what, status, a);
  std::abort();
}

bool SameBits(const double* a, const double* b, int n) {
  return std::memcmp(a, b, sizeof(double) * static_cast<size_t>(n)) == 0;
}

// A value or error array against its status.
void CheckValues(int status, int count, const double* values, const double* errors) {
  if (status > count) Fail("positive status above the count", status, 0);
  if (status < 0) {
    if (std::strcmp(velk_status_message(status), "unknown status") == 0)
      Fail("negative status without a message", status, 0);
    for (int i = 0; i < count; ++i)
      if (!std::isnan(values[i]) || !std::isnan(errors[i])) Fail("refusal without NaN", status, values[i]);
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(values[i]) || values[i] < 0) Fail("value not finite or negative", status, values[i]);
    if (!(errors[i] >= 0)) Fail("error not a number >= 0", status, errors[i]);
  }
}

// Every entry still holding its fill (written by nobody).
bool Untouched(const double* a, int n, double fill) {
  for (int i = 0; i < n; ++i)
    if (!SameBits(&a[i], &fill, 1)) return false;
  return true;
}

// The decay entries: the chain's members, its values and (gradient) its
// derivatives, against the contract and against each other.
void CheckDecayChain(int entry, const double* list, int length, const double* times, int count,
                     double tolerance) {
  // The gradient entries at the first time alone: their rows (every
  // member's) have a gradient row's work budget each, a second or so at the
  // most, some times that under the sanitizers.
  if (entry != DecayEntry) count = 1;
  constexpr double Fill = -1.0;
  const int members = velk_decay_chain_members(list, length);
  if (members == 0 || members > 10) Fail("member count out of range", members, 0);
  // A refused chain's member count is unknown: blocks of one member.
  const int rows = (members > 0 ? members : 1) * count;
  auto values = Block(rows, Fill), errors = Block(rows, Fill);
  const int status =
      velk_evaluate_decay_chain(list, length, times, count, tolerance, values.get(), errors.get());
  if (members < 0) {
    if (status != members) Fail("evaluation's refusal is not the member count's", status, members);
    if (!Untouched(values.get(), rows, Fill) || !Untouched(errors.get(), rows, Fill))
      Fail("unread chain written to", status, values[0]);
  } else {
    CheckValues(status, rows, values.get(), errors.get());
  }
  if (entry == DecayEntry) return;

  const size_t cells = static_cast<size_t>(rows) * length;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto gValues = Block(rows, Fill), gErrors = Block(rows, Fill);
  auto gradients = Block(cells, nan), gradientErrors = Block(cells, nan);
  auto slopes = Block(rows, nan), slopeErrors = Block(rows, nan);
  const bool withSlopes = entry == DecayGradientEntry;
  const int gStatus = velk_evaluate_decay_chain_gradient(
      list, length, times, count, tolerance, gValues.get(), gErrors.get(), gradients.get(),
      gradientErrors.get(), withSlopes ? slopes.get() : nullptr,
      withSlopes ? slopeErrors.get() : nullptr);
  if (members < 0) {
    if (gStatus != members) Fail("gradient's refusal is not the member count's", gStatus, members);
    if (!Untouched(gValues.get(), rows, Fill) || !Untouched(gErrors.get(), rows, Fill))
      Fail("unread chain's gradient written to", gStatus, gValues[0]);
    return;
  }
  CheckValues(gStatus, rows, gValues.get(), gErrors.get());
  if (gStatus >= 0) {
    for (size_t c = 0; c < cells; ++c) {
      if (!std::isfinite(gradients[c])) Fail("decay derivative not written or not finite", gStatus, gradients[c]);
      if (!(gradientErrors[c] >= 0)) Fail("decay derivative error not a number >= 0", gStatus, gradientErrors[c]);
    }
    for (int r = 0; r < rows && withSlopes; ++r) {
      if (!std::isfinite(slopes[r])) Fail("decay time derivative not finite", gStatus, slopes[r]);
      if (!(slopeErrors[r] >= 0)) Fail("decay time derivative error not a number >= 0", gStatus, slopeErrors[r]);
    }
  } else {
    for (size_t c = 0; c < cells; ++c)
      if (!std::isnan(gradients[c]) || !std::isnan(gradientErrors[c]))
        Fail("refused decay gradient without NaN", gStatus, gradients[c]);
  }
  if (gStatus != status || !SameBits(gValues.get(), values.get(), rows) ||
      !SameBits(gErrors.get(), errors.get(), rows))
    Fail("decay gradient's values differ from velk_evaluate_decay_chain's", gStatus, gValues[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t entryByte = in.Byte();
  const int entry = entryByte < DecayEntriesTag ? entryByte % 3 : DecayEntry + entryByte % 3;
  const int count = 1 + in.Byte() % MaxTimes;
  const uint8_t lengthByte = in.Byte();
  const int length = lengthByte < LongListTag ? RecordElements + lengthByte
                                              : RecordElements * (lengthByte - LongListBase);
  const double tolerance = in.Value();
  auto times = Block(count, 0.0);
  for (int i = 0; i < count; ++i) times[i] = in.Value();
  auto list = Block(length, 0.0);
  for (int i = 0; i < length; ++i) list[i] = in.Value();
  if (entry >= DecayEntry) {
    for (int i = 0; i < length; ++i) {
      if (list[i] == DecayLegToken) list[i] = DecayLegKind;
      if (list[i] == DecaySourceToken) list[i] = DecaySourceKind;
    }
    CheckDecayChain(entry, list.get(), length, times.get(), count, tolerance);
    return 0;
  }

  auto values = Block(count, -1.0), errors = Block(count, -1.0);
  const int status =
      velk_evaluate(list.get(), length, times.get(), count, tolerance, values.get(), errors.get());
  CheckValues(status, count, values.get(), errors.get());

  if (entry == 1) {
    const size_t cells = static_cast<size_t>(count) * length;
    auto gValues = Block(count, -1.0), gErrors = Block(count, -1.0);
    auto gradients = Block(cells, -1.0), gradientErrors = Block(cells, -1.0);
    auto slopes = Block(count, -1.0), slopeErrors = Block(count, -1.0);
    const int gStatus = velk_evaluate_gradient(list.get(), length, times.get(), count, tolerance,
                                               gValues.get(), gErrors.get(), gradients.get(),
                                               gradientErrors.get(), slopes.get(), slopeErrors.get());
    CheckValues(gStatus, count, gValues.get(), gErrors.get());
    if (gStatus >= 0) {
      for (size_t c = 0; c < cells; ++c) {
        if (!std::isfinite(gradients[c])) Fail("derivative not finite", gStatus, gradients[c]);
        if (!(gradientErrors[c] >= 0)) Fail("derivative error not a number >= 0", gStatus, gradientErrors[c]);
      }
      for (int i = 0; i < count; ++i) {
        if (!std::isfinite(slopes[i])) Fail("time derivative not finite", gStatus, slopes[i]);
        if (!(slopeErrors[i] >= 0)) Fail("time derivative error not a number >= 0", gStatus, slopeErrors[i]);
      }
      if (status >= 0 && (gStatus != status || !SameBits(gValues.get(), values.get(), count) ||
                          !SameBits(gErrors.get(), errors.get(), count)))
        Fail("gradient values differ from velk_evaluate's", gStatus, gValues[0]);
    } else {
      for (size_t c = 0; c < cells; ++c)
        if (!std::isnan(gradients[c])) Fail("refused gradient without NaN", gStatus, gradients[c]);
    }
  } else if (entry == 2) {
    // Two rows of the list at a stride of its length: a block of exactly both.
    auto rows = Block(static_cast<size_t>(BatchRows) * length, 0.0);
    for (int r = 0; r < BatchRows; ++r) std::memcpy(&rows[r * length], list.get(), sizeof(double) * length);
    auto bValues = Block(BatchRows * count, -1.0), bErrors = Block(BatchRows * count, -1.0);
    int rowStatus[BatchRows] = {99, 99};
    const int bStatus = velk_evaluate_batch(rows.get(), BatchRows, length, nullptr, times.get(),
                                            count, tolerance, BatchThreads(), bValues.get(),
                                            bErrors.get(), rowStatus);
    if (bStatus != (status == VELK_OK ? 0 : BatchRows)) Fail("batch status", bStatus, 0);
    for (int r = 0; r < BatchRows; ++r) {
      if (rowStatus[r] != status) Fail("batch row status", rowStatus[r], 0);
      if (!SameBits(&bValues[r * count], values.get(), count) ||
          !SameBits(&bErrors[r * count], errors.get(), count))
        Fail("batch row differs from velk_evaluate's", rowStatus[r], bValues[r * count]);
    }
  }
  return 0;
}
