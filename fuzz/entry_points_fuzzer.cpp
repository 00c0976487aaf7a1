// Coverage-guided fuzz target for both entry points (libFuzzer, with
// AddressSanitizer and UndefinedBehaviorSanitizer).
//
// Input encoding (fuzz/make_corpus.py writes seeds in it):
//   byte 0      terms  = byte % 18 - 1            (-1 .. 16; 0 is the closed form)
//   byte 1      method = kMethods[byte % 8]       (the three methods and five
//                                                  that are not)
//   byte 2      pathListLength = byte, when below 224 (0 .. 223); else
//   bytes 3, 4  pathListLength, little-endian     (0 .. 65535)
//               (large counts cost a large array; most inputs keep it small)
//   then values, each one token: time, shift, aspect, scale, and the path
//   list's elements 0, 1, 2, ... until the input ends.  A token is one byte t:
//     t < 32         kSpecialValues[t]  (zeros, signs, lengths that stall or
//                                        overflow the walk, 2^31 edges,
//                                        infinities, not a number, ...)
//     32 <= t < 240  (t - 136) / 8      (-13 .. 12.875 in steps of 1/8)
//     t >= 240       the next 8 bytes as a little-endian double (missing bytes
//                    are 0): any value at all
//   Missing header bytes read as 0 and missing values as kSpecialValues[0].
//
// The path list array.  The library does not compare what it reads with the
// caller's array: the walk reads element start + 1 for each record start
// below pathListLength, and a visited record reads its parameters up to its
// element 6, wherever they lie; only a solubility-limited source, which is
// read as one only at element 0, reads up to its element 9.  Every start the
// walk visits is 0 or below pathListLength, so the farthest element it can
// read is max(pathListLength - 1 + 6, 9).  The list is therefore copied into
// a heap block of exactly max(pathListLength + 6, 10) elements: everything a
// correct walk may read is inside it, and AddressSanitizer reports any read
// beyond.
// Elements the input does not give are kFiller, a leg whose length ends the
// walk, so that a short input with a large pathListLength stays cheap.
//
// The fatal report (a solubility-limited source that is not the first record,
// met in the contour mode) ends the process by design.  In the contour mode
// every element of exactly -2 after element 0 is replaced by -1 before the
// calls, so that no kind code of -2 can stand anywhere but at element 0; the
// record then reads as a divisor.  The closed form reads such a record as a
// divisor itself and is fuzzed with the -2 left in place.
//
// Checks, each ending the process through abort() when it fails:
//   - every result is a special result (+0.0, -2, -3, -4, -999), a value not
//     below the result floor, or +inf;
//   - the two cells of a batch at one time hold the same bits, which the
//     batch also returns (no state survives a cell);
//   - unless element 0 is -2 (where the two entry points decide the source's
//     regime by different rules), Manypath gives the bits of the batch cell.
// (That the path list is left unwritten is checked by the bad-input tests.)
// Each call returning at all is checked by libFuzzer's -timeout: the walk is
// bounded to 65536 record visits per node.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "velk_eng.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr int32_t kMethods[8] = {
    VELK_DIRECT_SUM, VELK_FORWARD_RECURRENCE, VELK_BACKWARD_RECURRENCE, 2, -2, 7,
    std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};

constexpr double kSpecialValues[32] = {
    0.0,            -0.0,           1.0,           -1.0,
    -2.0,           2.0,            0.5,           0.25,
    7.0,            7.5,            10.0,          3.0,
    1e-10,          1e-300,         5e-324,        1e300,
    -1e300,         kInf,           -kInf,         std::numeric_limits<double>::quiet_NaN(),
    65535.0,        65536.0,        2147483647.5,  2147483648.0,
    -2147483648.5,  -2147483649.0,  1.0 / 65536.0, 0.1,
    0.01,           20.0,           100.0,         1e-17,
};

// A count byte from here on announces a 16-bit count in the next two bytes.
constexpr uint8_t kLargeCountTag = 224;

// A leg of 65536 elements: wherever the walk meets it, the next start lies
// beyond any pathListLength.
constexpr double kFiller = 65536.0;

// The list's array holds every element the walk may read (see above).
size_t ListArraySize(uint16_t pathListLength) {
  return std::max<size_t>(static_cast<size_t>(pathListLength) + 6, 10);
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return position_ >= size_; }

  uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }

  double Value() {
    const uint8_t tag = Byte();
    if (tag < 32) return kSpecialValues[tag];
    if (tag < 240) return (static_cast<int>(tag) - 136) / 8.0;
    uint8_t bytes[8];
    for (uint8_t& b : bytes) b = Byte();
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool IsPermittedResult(double r) {
  if (r == 0.0) return !std::signbit(r);
  if (r == VELK_CLOSED_FORM_UNSUPPORTED || r == VELK_NEGATIVE_TERM_COUNT ||
      r == VELK_MALFORMED_PATH_LIST || r == VELK_ZERO_DISPERSIVITY) {
    return true;
  }
  return r >= VELK_RESULT_FLOOR;
}

[[noreturn]] void Fail(const char* what, double a, double b) {
  std::fprintf(stderr, "entry_points_fuzzer: %s (%.17g, %.17g)\n", what, a, b);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const int32_t terms = static_cast<int32_t>(in.Byte() % 18) - 1;
  const int32_t method = kMethods[in.Byte() % 8];
  const uint8_t countByte = in.Byte();
  uint16_t pathListLength = countByte;
  if (countByte >= kLargeCountTag) {
    const uint8_t low = in.Byte();
    pathListLength = static_cast<uint16_t>(low | (in.Byte() << 8));
  }
  const double time = in.Value();
  const double shift = in.Value();
  const double aspect = in.Value();
  const double scale = in.Value();

  const size_t elements = ListArraySize(pathListLength);
  std::vector<double> list(elements, kFiller);  // exactly `elements` long
  for (size_t i = 0; i < elements && !in.Empty(); ++i) list[i] = in.Value();
  if (terms > 0) {
    for (size_t i = 1; i < elements; ++i) {
      if (list[i] == -2.0) list[i] = -1.0;
    }
  }

  const double single = Manypath(time, shift, aspect, scale, method, terms, &pathListLength,
                                 /*reserved=*/0x5a5a5a5a, list.data());
  const std::vector<double> times{time, time};
  std::vector<double> cells(2, -12345.0);
  const double returned =
      ManypathArray(times.data(), shift, aspect, scale, method, terms, &pathListLength,
                    /*reserved=*/0x5a5a5a5a, list.data(), 1, 2,
                    static_cast<int32_t>(elements), cells.data());

  if (!IsPermittedResult(single)) Fail("Manypath result not permitted", single, 0.0);
  if (!IsPermittedResult(cells[0])) Fail("ManypathArray cell not permitted", cells[0], 0.0);
  if (Bits(cells[0]) != Bits(cells[1])) Fail("batch cells differ", cells[0], cells[1]);
  if (Bits(returned) != Bits(cells[0])) Fail("batch return is not cell 0", returned, cells[0]);
  if (list[0] != -2.0 && Bits(single) != Bits(cells[0])) {
    Fail("Manypath and ManypathArray differ", single, cells[0]);
  }
  return 0;
}
