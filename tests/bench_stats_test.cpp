// The figures cost_bench reduces its frame times and pass-timing reports to: quartiles taken
// between neighbouring values, the spread relative to the median, and each slot's median over
// several reports with broken lines left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "tests/support/CaseName.h"

namespace {

using tessera::bench::Quartiles;
using tessera::bench::QuartilesOf;

struct QuartileCase {
  const char* name;
  std::vector<double> values;
  double p25;
  double median;
  double p75;
  double spreadPercent;
};

class QuartilesTest : public testing::TestWithParam<QuartileCase> {};

TEST_P(QuartilesTest, FallBetweenTheNearestValues) {
  const QuartileCase& c = GetParam();
  const Quartiles q = QuartilesOf(c.values);
  EXPECT_DOUBLE_EQ(q.p25, c.p25);
  EXPECT_DOUBLE_EQ(q.median, c.median);
  EXPECT_DOUBLE_EQ(q.p75, c.p75);
  EXPECT_DOUBLE_EQ(q.SpreadPercent(), c.spreadPercent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuartilesTest,
    testing::Values(
        QuartileCase{"empty", {}, 0.0, 0.0, 0.0, 0.0},
        QuartileCase{"one", {7.0}, 7.0, 7.0, 7.0, 0.0},
        QuartileCase{"even_count", {1.0, 2.0, 3.0, 4.0}, 1.75, 2.5, 3.25, 60.0},
        QuartileCase{"odd_count", {10.0, 20.0, 30.0, 40.0, 50.0}, 20.0, 30.0, 40.0, 200.0 / 3.0},
        QuartileCase{"unsorted", {40.0, 10.0, 50.0, 30.0, 20.0}, 20.0, 30.0, 40.0, 200.0 / 3.0},
        // One frame slowed tenfold moves neither the median nor the quartiles.
        QuartileCase{"one_slow_frame", {5.0, 5.0, 5.0, 5.0, 50.0}, 5.0, 5.0, 5.0, 0.0},
        QuartileCase{"zero_median", {0.0, 0.0, 0.0, 4.0}, 0.0, 0.0, 1.0, 0.0}),
    CaseName());

TEST(SlotMediansTest, EachColumnTakesItsOwnMedianAndBrokenLinesAreLeftOut) {
  const std::vector<std::string> reports = {
      "passes ms: stab 1.000 fields 30.000 hist 0.040 pre 0.040 state 0.040 main 12.000 blit "
      "0.100 debris 0.100",
      "spans ms: person 25.000",
      "passes ms: stab 3.000 fields 10.000 hist 0.040 pre 0.040 state 0.040 main 90.000 blit "
      "0.100 debris 0.100",
      "spans ms: person 5.000",
      "passes ms: stab 2.000 fields 20.000 hist 0.040",  // cut short: not a report
      "spans ms:",                                       // no value: not one either
      "passes ms: stab 2.000 fields 20.000 hist 0.040 pre 0.040 state 0.040 main 10.000 blit "
      "0.100 debris 0.100",
      "spans ms: person 15.000",
  };
  const tessera::bench::SlotTimes medians = tessera::bench::SlotMedians(reports);
  const tessera::bench::SlotTimes expected = {2.0, 20.0, 0.04, 0.04, 0.04, 12.0, 0.1, 0.1, 15.0};
  for (int k = 0; k < tessera::bench::kTimingColumns; ++k)
    EXPECT_DOUBLE_EQ(medians[k], expected[k]) << "column " << k;
}

// Reports without span lines leave the person column at 0; a build that printed the network
// as a ninth slot on the report line gives it from there, so builds from before and after the
// span compare in one run.
TEST(SlotMediansTest, PersonComesFromTheSpanLineOrANinthSlot) {
  const std::string slots =
      "passes ms: stab 1.000 fields 30.000 hist 0.040 pre 0.040 state 0.040 main 12.000 blit "
      "0.100 debris 0.100";
  constexpr int kPerson = tessera::bench::kPersonColumn;
  EXPECT_EQ(tessera::bench::SlotMedians({slots, slots})[kPerson], 0.0);
  EXPECT_DOUBLE_EQ(tessera::bench::SlotMedians({slots + " person 7.500"})[kPerson], 7.5);
  EXPECT_DOUBLE_EQ(tessera::bench::SlotMedians({slots + " person 7.500"})[1], 30.0);
}

TEST(SlotMediansTest, NoReportGivesZeros) {
  const tessera::bench::SlotTimes medians = tessera::bench::SlotMedians({"something else"});
  for (double value : medians) EXPECT_EQ(value, 0.0);
}

}  // namespace
