// Hostile decay chains, each with the outcome it must give through both
// decay entries: a chain that cannot be read is refused with its status and
// nothing written; any other gives finite values with a status >= 0 (or NaN
// everywhere with a negative status that names why), every derivative row
// written, the gradient's values those of velk_evaluate_decay_chain bit for
// bit, and no text.  The fuzz target replays the same inputs
// (fuzz/accurate/regressions/decay_*.bin).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "velk.h"

namespace {

// Used both as a hostile input and as the fill of the derivative buffers. NaN fails every ordered
// comparison, so an element left unwritten fails a check such as x >= 0 as well as isfinite.
constexpr double NaN = __builtin_nan("");
constexpr double Inf = __builtin_inf();
// What an entry leaves where it writes nothing.
constexpr double Fill = -7.0;

// One hostile input with its outcome. For a refusal, the one status is what the member count, the
// values entry and the gradient entry must all return.
struct DecayCase {
  const char* label;
  std::vector<double> pathList;  // held in a vector of exactly its size
  // Times are not part of the chain, so a NaN or infinite time is no refusal here: nan_time and
  // infinite_time carry VELK_OK and are held to the general contract instead.
  std::vector<double> times;
  int status;  // a refusal's status, or VELK_OK for the contract alone
};

// GoogleTest finds this by argument-dependent lookup and prints the label for the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const DecayCase& c, std::ostream* os) { *os << c.label; }

// A source of n members (decay, inventory, rate, branching each) and legs.
std::vector<double> Source(double start, double amplitude, const std::vector<std::vector<double>>& members) {
  // The second number is the record's own length: five leading numbers plus four per member, so
  // two members give 13. Each inner list must hold exactly four numbers, or the stated length no
  // longer matches what is appended. The count is cast because a size_t inside braces would be a
  // narrowing conversion.
  std::vector<double> r = {-103, 5.0 + 4 * members.size(), double(members.size()), start, amplitude};
  for (const auto& m : members) r.insert(r.end(), m.begin(), m.end());
  return r;
}
std::vector<double> Leg(double v, double alpha, double length, const std::vector<double>& retardations) {
  // The stated length follows the retardations given, 5 + 2 = 7 for two members. A list of the
  // wrong size therefore still makes a record consistent in itself, and the case tests the
  // disagreement with the source's member count, not a wrong length.
  std::vector<double> r = {103, 5.0 + retardations.size(), v, alpha, length};
  r.insert(r.end(), retardations.begin(), retardations.end());
  return r;
}
// Joins records into one path list. The left side is taken by value, so the shared constants Two
// and PlainLeg stay unchanged however many cases build on them.
std::vector<double> operator+(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<double> Divisor(double d) { return {-1, 3, d}; }

// The second member starts with no inventory, so whatever it releases was fed by the first, whose
// branching is 1.
const std::vector<std::vector<double>> Two = {{1e-3, 1, 1e-2, 1}, {5e-3, 0, 2e-2, 1}};
// Two retardations, so this leg fits only sources of two members. The single-member chains build
// their own leg.
const std::vector<double> PlainLeg = Leg(1, 1, 20, {1, 2});

// n members of equal constants: every q the same.
std::vector<std::vector<double>> Equal(int n, double decay) {
  // Only the first member holds inventory. The others start at zero and are filled through the
  // chain, each with the same rate 1e-2 and branching 1.
  std::vector<std::vector<double>> members;
  for (int i = 0; i < n; ++i) members.push_back({decay, i == 0 ? 1.0 : 0.0, 1e-2, 1});
  return members;
}

class HostileDecayChain : public testing::TestWithParam<DecayCase> {};

// Runs one case through both entries with prefilled buffers, then checks either that a refusal
// left the values untouched or that the whole result keeps the contract. The checks go from status
// to values to derivatives, since each group makes sense only if the one before it allows it.
TEST_P(HostileDecayChain, GivesItsOutcomeThroughBothEntries) {
  const DecayCase& c = GetParam();
  const int length = static_cast<int>(c.pathList.size());
  const int count = static_cast<int>(c.times.size());
  // On a refusal this holds the status instead of a count, which is why it is tested for being
  // positive before it sizes anything.
  const int members = velk_decay_chain_members(c.pathList.data(), length);
  // One row per member and time, all times of member 0 first. A refused chain has no member count,
  // so the buffers get ten members' rows, the largest count the table accepts, to have somewhere
  // to look for stray writes.
  const int rows = (members > 0 ? members : 10) * count;
  // Fill is negative while a computed value must be at least 0, so a row skipped by an accepted
  // chain fails the check below just as a row written by a refused one does.
  std::vector<double> values(rows, Fill), errors(rows, Fill);
  std::vector<double> gValues(rows, Fill), gErrors(rows, Fill);
  // Each row has one derivative per path list element, at row * length + element. The NaN fill
  // makes a skipped element visible, and the error buffer starts as a copy of the same fill.
  std::vector<double> gradients(static_cast<size_t>(rows) * length, NaN), gradientErrors(gradients);
  std::vector<double> slopes(rows, NaN), slopeErrors(rows, NaN);
  // No assertion may stand between here and the fetch of the captured text: GoogleTest prints
  // failures to stdout, so its message would be swallowed and then counted as output of the
  // library.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = velk_evaluate_decay_chain(c.pathList.data(), length, c.times.data(), count, 0,
                                               values.data(), errors.data());
  const int gStatus = velk_evaluate_decay_chain_gradient(
      c.pathList.data(), length, c.times.data(), count, 0, gValues.data(), gErrors.data(),
      gradients.data(), gradientErrors.data(), slopes.data(), slopeErrors.data());
  const std::string text =
      testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
  EXPECT_TRUE(text.empty()) << text.substr(0, 200);
  EXPECT_STRNE(velk_status_message(status), "unknown status");
  // Equality covers more than refusals: a positive status counts the values whose estimate misses
  // the tolerance, so both entries must also flag equally many.
  EXPECT_EQ(gStatus, status);
  if (c.status != VELK_OK) {
    EXPECT_EQ(status, c.status) << velk_status_message(status);
    EXPECT_EQ(members, c.status);
    // Exact comparison is right here, as the question is whether the fill is still in place and
    // not whether a number is close.
    for (int r = 0; r < rows; ++r) {
      EXPECT_EQ(values[r], Fill) << "written to, row " << r;
      EXPECT_EQ(gValues[r], Fill) << "written to, row " << r;
    }
    // The checks that follow read results, and a refused chain has none.
    return;
  }
  // Fatal, because with no positive count the buffers were sized by the fallback and the rows
  // below would not be the chain's.
  ASSERT_GE(members, 1);
  // VELK_OK in the table does not demand status 0. A positive status passes with finite values,
  // and an infinite error estimate passes too, since only NaN and negative ones fail errors[r] >=
  // 0.
  for (int r = 0; r < rows; ++r) {
    if (status >= 0) {
      EXPECT_TRUE(std::isfinite(values[r]) && values[r] >= 0 && errors[r] >= 0)
          << "row " << r << ": " << values[r] << " +- " << errors[r];
    } else {
      // A negative status must blank every row, not only the one at fault. For nan_time, two
      // members at the times 10 and NaN make four rows, and if the call reports failure the two
      // rows of time 10 must be NaN as well.
      EXPECT_TRUE(std::isnan(values[r]) && std::isnan(errors[r])) << "row " << r;
    }
  }
  // Compared as bytes because NaN is unequal to itself under ==, so results blanked by a negative
  // status could not be compared otherwise. It also tells 0 from -0.
  EXPECT_EQ(std::memcmp(values.data(), gValues.data(), rows * sizeof(double)), 0)
      << "the gradient's values are not velk_evaluate_decay_chain's";
  EXPECT_EQ(std::memcmp(errors.data(), gErrors.data(), rows * sizeof(double)), 0);
  // With a negative status the values are NaN, and nothing is asked of the derivatives.
  if (gStatus < 0) return;
  // Fatal, so one bad derivative does not print a line for each of the others. The message turns
  // the flat index back into its place: with a path list of 20 numbers, index 45 is row 2, element
  // 5.
  for (size_t e = 0; e < gradients.size(); ++e)
    ASSERT_TRUE(std::isfinite(gradients[e]) && gradientErrors[e] >= 0)
        << "row " << e / length << " element " << e % length << ": " << gradients[e] << " +- "
        << gradientErrors[e];
  // There is one time derivative per row, not one per path list element, hence the separate loop
  // over rows.
  for (int r = 0; r < rows; ++r)
    EXPECT_TRUE(std::isfinite(slopes[r]) && slopeErrors[r] >= 0) << "row " << r;
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name and needs the
// names to be unique, so two labels must not differ only in characters replaced here. The cast is
// needed because isalnum is undefined for a negative char.
std::string CaseName(const testing::TestParamInfo<DecayCase>& info) {
  std::string name = info.param.label;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// Source and Leg write lengths that match their content, so most lists with a broken length are
// spelled out by hand: members_past_the_list claims 13 numbers and holds 9, length_not_the_members
// claims 9 where two members need 13, and leg_cut_by_the_list claims 7 and holds 6. Many of the
// extreme cases use constants that are representable alone but not when multiplied, such as two
// divisors of 1e-200, whose product 1e-400 underflows to zero.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileDecayChain,
    testing::Values(
        // Empty and cut-short chains.
        DecayCase{"no_members", {-103, 5, 0, 0, 1}, {10}, VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        DecayCase{"source_head_alone", {-103, 5}, {10}, VELK_ERROR_MALFORMED_PATH_LIST},
        DecayCase{"members_past_the_list", {-103, 13, 2, 0, 1, 1e-3, 1, 1e-2, 1}, {10},
                  VELK_ERROR_MALFORMED_PATH_LIST},
        DecayCase{"length_not_the_members", {-103, 9, 2, 0, 1, 1e-3, 1, 1e-2, 1, 5e-3, 0, 2e-2, 1},
                  {10}, VELK_ERROR_MALFORMED_PATH_LIST},
        // Wrong retardation lists.
        DecayCase{"one_retardation_short", Source(0, 1, Two) + Leg(1, 1, 20, {1}), {10},
                  VELK_ERROR_MALFORMED_PATH_LIST},
        DecayCase{"one_retardation_over", Source(0, 1, Two) + Leg(1, 1, 20, {1, 2, 3}), {10},
                  VELK_ERROR_MALFORMED_PATH_LIST},
        DecayCase{"leg_cut_by_the_list", Source(0, 1, Two) + std::vector<double>{103, 7, 1, 1, 20, 1},
                  {10}, VELK_ERROR_MALFORMED_PATH_LIST},
        // Negative constants.
        DecayCase{"negative_amplitude", Source(0, -1, Two) + PlainLeg, {10}, VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        DecayCase{"negative_start", Source(-5, 1, Two) + PlainLeg, {10}, VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        DecayCase{"negative_rate", Source(0, 1, {{1e-3, 1, -1e-2, 1}, {5e-3, 0, 2e-2, 1}}) + PlainLeg,
                  {10}, VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        DecayCase{"negative_branching", Source(0, 1, {{1e-3, 1, 1e-2, -0.5}, {5e-3, 0, 2e-2, 1}}) + PlainLeg,
                  {10}, VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        DecayCase{"negative_daughter_decay", Source(0, 1, {{1e-3, 1, 1e-2, 1}, {-5e-3, 0, 2e-2, 1}}) + PlainLeg,
                  {10}, VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        DecayCase{"negative_velocity", Source(0, 1, Two) + Leg(-1, 1, 20, {1, 2}), {10},
                  VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        DecayCase{"negative_divisor", Source(0, 1, Two) + PlainLeg + Divisor(-2), {10},
                  VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        // Member counts.
        DecayCase{"eleven_members", Source(0, 1, Equal(11, 1e-3)) + Leg(1, 1, 20, std::vector<double>(11, 1)),
                  {10}, VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        DecayCase{"fractional_member_count", {-103, 13, 2.5, 0, 1, 1e-3, 1, 1e-2, 1, 5e-3, 0, 2e-2, 1},
                  {10}, VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        DecayCase{"huge_member_count", {-103, 13, 1e300, 0, 1, 1e-3, 1, 1e-2, 1, 5e-3, 0, 2e-2, 1},
                  {10}, VELK_ERROR_PARAMETER_OUT_OF_RANGE},
        DecayCase{"ten_equal_members", Source(0, 1, Equal(10, 1e-3)) + Leg(1, 2, 100, std::vector<double>(10, 1)),
                  {50, 500}, VELK_OK},
        // Not numbers.
        DecayCase{"nan_member_count", {-103, 13, NaN, 0, 1, 1e-3, 1, 1e-2, 1, 5e-3, 0, 2e-2, 1},
                  {10}, VELK_ERROR_NON_FINITE_PARAMETER},
        DecayCase{"nan_inventory", Source(0, 1, {{1e-3, NaN, 1e-2, 1}, {5e-3, 0, 2e-2, 1}}) + PlainLeg,
                  {10}, VELK_ERROR_NON_FINITE_PARAMETER},
        DecayCase{"infinite_decay", Source(0, 1, {{Inf, 1, 1e-2, 1}, {5e-3, 0, 2e-2, 1}}) + PlainLeg,
                  {10}, VELK_ERROR_NON_FINITE_PARAMETER},
        DecayCase{"nan_retardation", Source(0, 1, Two) + Leg(1, 1, 20, {1, NaN}), {10},
                  VELK_ERROR_NON_FINITE_PARAMETER},
        DecayCase{"infinite_length", Source(0, 1, Two) + Leg(1, 1, Inf, {1, 2}), {10},
                  VELK_ERROR_NON_FINITE_PARAMETER},
        DecayCase{"nan_record_length", {-103, NaN, 2, 0, 1, 1e-3, 1, 1e-2, 1, 5e-3, 0, 2e-2, 1}, {10},
                  VELK_ERROR_NON_FINITE_PARAMETER},
        DecayCase{"nan_time", Source(0, 1, Two) + PlainLeg, {10, NaN}, VELK_OK},
        DecayCase{"infinite_time", Source(0, 1, Two) + PlainLeg, {Inf}, VELK_OK},
        // Huge and tiny constants.
        DecayCase{"huge_decay", Source(0, 1, {{1e300, 1, 1e-2, 1}, {5e-3, 0, 2e-2, 1}}) + PlainLeg,
                  {10, 100}, VELK_OK},
        DecayCase{"tiny_decay", Source(0, 1, {{1e-300, 1, 1e-2, 1}, {1e-300, 0, 2e-2, 1}}) + PlainLeg,
                  {10, 100}, VELK_OK},
        DecayCase{"huge_rate", Source(0, 1, {{1e-3, 1, 1e300, 1}, {5e-3, 0, 1e300, 1}}) + PlainLeg,
                  {10, 100}, VELK_OK},
        DecayCase{"tiny_rate", Source(0, 1, {{1e-3, 1, 1e-300, 1}, {5e-3, 0, 1e-300, 1}}) + PlainLeg,
                  {10, 100}, VELK_OK},
        DecayCase{"huge_inventory_and_amplitude",
                  Source(0, 1e300, {{1e-3, 1e308, 1e-2, 1}, {5e-3, 1e308, 2e-2, 1}}) + PlainLeg,
                  {10, 100}, VELK_OK},
        DecayCase{"huge_retardation", Source(0, 1, Two) + Leg(1, 1, 20, {1e300, 1e-300}), {10, 1e6},
                  VELK_OK},
        DecayCase{"tiny_velocity", Source(0, 1, Two) + Leg(1e-300, 1, 20, {1, 2}), {10, 1e300}, VELK_OK},
        DecayCase{"tiny_dispersivity", Source(0, 1, Two) + Leg(1, 1e-300, 20, {1, 2}), {20, 25},
                  VELK_OK},
        DecayCase{"huge_length", Source(0, 1, Two) + Leg(1, 1, 1e300, {1, 2}), {10, 1e300}, VELK_OK},
        DecayCase{"huge_start", Source(1e300, 1, Two) + PlainLeg, {1e300, 2e300}, VELK_OK},
        DecayCase{"tiny_and_huge_times", Source(0, 1, Two) + PlainLeg, {1e-300, 5e-324, 1e300, DBL_MAX},
                  VELK_OK},
        DecayCase{"divisors_below_the_smallest_double", Source(0, 1, Two) + PlainLeg + Divisor(1e-200) +
                                                            Divisor(1e-200),
                  {10, 40}, VELK_OK},
        DecayCase{"divisors_beyond_the_largest_double", Source(0, 1, Two) + PlainLeg + Divisor(1e200) +
                                                            Divisor(1e200),
                  {10, 40}, VELK_OK},
        DecayCase{"tiny_outflows_over_tiny_divisors",
                  Source(0, 1e-150, {{1e-3, 1e-300, 1e-2, 1}, {5e-3, 0, 2e-2, 1}}) + PlainLeg +
                      Divisor(1e-200) + Divisor(1e-200),
                  {10, 40}, VELK_OK},
        DecayCase{"one_member_over_tiny_divisors",
                  Source(0, 1e-150, {{1e-3, 1e-300, 1e-2, 1}}) + Leg(1, 1, 20, {1}) + Divisor(1e-200) +
                      Divisor(1e-200),
                  {10, 40}, VELK_OK},
        // Equal and nearly equal q's.
        DecayCase{"equal_q_ten_legs",
                  Source(0, 1, Equal(3, 2e-3)) + Leg(1, 0.5, 20, {2, 2, 2}) + Leg(1, 0.5, 20, {2, 2, 2}) +
                      Leg(3, 0.1, 50, {2, 2, 2}),
                  {30, 80, 400}, VELK_OK},
        DecayCase{"q_one_ulp_apart",
                  Source(0, 1, {{1e-3, 1, 1e-2, 1}, {std::nextafter(1e-3, 1.0), 0, 1e-2, 1}}) +
                      Leg(1, 0.1, 200, {1, 1}),
                  {150, 200, 260}, VELK_OK},
        DecayCase{"tiny_retardation_on_a_steep_leg",
                  Source(0, 1, {{1e-3, 1, 0.05, 1}, {1e-2, 0, 0.05, 1}}) +
                      Leg(1, 0.1, 200, {1, 3.8585012869547285e-304}),
                  {195, 245}, VELK_OK},
        DecayCase{"equal_q_steep_leg", Source(0, 1, Equal(4, 1e-3)) + Leg(1, 0.01, 100, {1, 1, 1, 1}),
                  {95, 100, 105}, VELK_OK}),
    CaseName);

// An amplitude, inventories and divisors far outside the double range
// whose outflows are ordinary: every member is the ordinary chain's times
// the exact power of two they make (2^-500 2^-600 / 2^-1000 = 2^-100), to
// the errors of both.
TEST(HostileDecayChain, ScaleFactorsOutsideTheDoubleRangeScaleTheOutflows) {
  const std::vector<std::vector<double>> members = {{1e-3, 1, 1e-2, 1}, {5e-3, 0.25, 2e-2, 1}};
  std::vector<std::vector<double>> scaled = members;
  // Index 1 is the inventory. Scaling by a power of two changes only the exponent, so the scaled
  // chain is an exact multiple of the plain one and the comparison needs no allowance for rounded
  // inputs.
  for (auto& m : scaled) m[1] = std::ldexp(m[1], -600);
  const std::vector<double> plain = Source(0, 1, members) + PlainLeg;
  // Amplitude times inventory is 2^-1100 here, below the smallest subnormal double 2^-1074, so
  // forming that product first would give zero although each factor and the final outflow are
  // representable.
  const std::vector<double> far = Source(0, std::ldexp(1.0, -500), scaled) + PlainLeg +
                                  Divisor(std::ldexp(1.0, -500)) + Divisor(std::ldexp(1.0, -500));
  const std::vector<double> times = {5, 20, 60};
  // Six rows are two members times three times.
  std::vector<double> v(6), e(6), w(6), f(6);
  ASSERT_EQ(velk_evaluate_decay_chain(plain.data(), int(plain.size()), times.data(), 3, 0, v.data(), e.data()),
            VELK_OK);
  ASSERT_EQ(velk_evaluate_decay_chain(far.data(), int(far.size()), times.data(), 3, 0, w.data(), f.data()),
            VELK_OK);
  for (int r = 0; r < 6; ++r) {
    // Keeps the comparison meaningful: if the plain outflow were zero, a scaled one lost to
    // underflow would agree with it.
    EXPECT_GT(v[r], 1e-12) << r;
    // Multiplying by 2^100 undoes the net scale exactly, for the value and its estimate alike. The
    // two estimates are added because both results carry an error of their own.
    EXPECT_LE(std::fabs(std::ldexp(w[r], 100) - v[r]), std::ldexp(f[r], 100) + e[r])
        << "row " << r << ": " << std::ldexp(w[r], 100) << " vs " << v[r];
  }
}

// A chain of one member is its first-order source; where a k leaves the
// double range (a = k = 1e300, a release of 1e300 at once) it must still be
// the parent of a two-member chain whose daughter it does not feed.
TEST(HostileDecayChain, OneMemberOfExtremeReleaseIsTheParentOfTwo) {
  for (const double a : {1e300, 1e-200}) {
    // In the second round a k is 1e-400, which underflows to zero, but with M = 1e250 the product
    // of all three is 1e-150, an ordinary double. The order in which the factors are combined
    // therefore decides whether anything is left.
    const double k = a > 1 ? 1e300 : 1e-200, M = a > 1 ? 1.0 : 1e250;
    const std::vector<double> one = Source(0, a, {{1e-3, M, k, 1}}) + Leg(1, 1, 20, {1});
    // Branching 0 cuts the daughter off, and with no inventory it stays empty, so the parent must
    // behave as if alone. PlainLeg has velocity, dispersivity, length and first retardation equal
    // to those of the leg in the one-member chain; a change to either must be made to both.
    const std::vector<double> two = Source(0, a, {{1e-3, M, k, 0}, {5e-3, 0, 2e-2, 1}}) + PlainLeg;
    const std::vector<double> times = {10, 25, 60};
    // The two-member results hold the parent's three times in rows 0 to 2, so the same index i
    // serves both chains in the loop below. Rows 3 to 5 are the daughter's and are not compared.
    std::vector<double> v1(3), e1(3), v2(6), e2(6);
    ASSERT_EQ(velk_evaluate_decay_chain(one.data(), int(one.size()), times.data(), 3, 0, v1.data(), e1.data()),
              VELK_OK) << a;
    ASSERT_EQ(velk_evaluate_decay_chain(two.data(), int(two.size()), times.data(), 3, 0, v2.data(), e2.data()),
              VELK_OK) << a;
    for (int i = 0; i < 3; ++i) {
      // Without this, two outflows that both underflowed to zero would pass as agreement.
      EXPECT_GT(v1[i], 0) << a << " t=" << times[i];
      EXPECT_LE(std::fabs(v1[i] - v2[i]), e1[i] + e2[i]) << a << " t=" << times[i] << ": " << v1[i]
                                                          << " vs " << v2[i];
    }
  }
}

}  // namespace
