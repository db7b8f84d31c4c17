// The booking and release thresholds over sequences of ticks, and the tick's own interval test.

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OccupancyRule.h"

namespace {

struct Tick {
    uint64_t at;  // ms after the case's start time
    int people;
    bool reports;
};

struct RuleCase {
    std::string name;
    int32_t bookMinutes;
    int32_t releaseMinutes;
    uint64_t start;  // the clock reading the case's times are relative to
    std::vector<Tick> ticks;
};

constexpr uint64_t kWrap = uint64_t{1} << 32;
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

const RuleCase kRuleCases[] = {
    {"OccupiedReportsOnlyAfterMoreThanTheBookingPeriod",
     1,
     1,
     10001,
     {{0, 2, false}, {60000, 2, false}, {60001, 2, true}, {120001, 1, false}, {120002, 3, true}}},
    {"FirstOccupiedTickNeverReports", 1, 1, 10001, {{0, 1, false}, {10000, 1, false}}},
    {"OneEmptyTickRestartsTheOccupiedRun",
     1,
     1,
     10001,
     {{0, 2, false}, {50000, 0, false}, {60001, 2, false}, {120001, 2, false}, {120002, 2, true}}},
    {"EmptyReportsOnceAfterMoreThanTheReleasePeriod",
     1,
     2,
     10001,
     {{0, 0, false},
      {120000, 0, false},
      {120001, 0, true},
      {130001, 0, false},
      {999999, 0, false}}},
    {"ShortOccupiedRunDoesNotRearmTheEmptyReport",
     2,
     1,
     10001,
     {{0, 0, false},
      {60001, 0, true},
      {70001, 1, false},
      {80001, 1, false},
      {90001, 0, false},
      {160001, 0, false},
      {400000, 0, false}}},
    {"OccupiedReportRearmsTheEmptyReport",
     1,
     1,
     10001,
     {{0, 0, false},
      {60001, 0, true},
      {70001, 1, false},
      {130002, 1, true},
      {140002, 0, false},
      {200002, 0, false},
      {200003, 0, true}}},
    {"NegativeCountIsEmpty", 1, 1, 10001, {{0, -1, false}, {60001, -5, true}}},
    {"ThresholdsCarryAcrossThe32BitWrap",
     15,
     15,
     kWrap - 5000,
     {{0, 1, false},
      {900000, 1, false},
      {900001, 1, true},
      {910001, 0, false},
      {1810001, 0, false},
      {1810002, 0, true}}},
    {"LargestMinutesDoNotOverflow",
     kMax,
     kMax,
     10001,
     {{0, 1, false},
      {10000, 1, false},
      {uint64_t{kMax} * 60000, 1, false},
      {uint64_t{kMax} * 60000 + 1, 1, true}}},
    {"NegativeMinutesOfAnUncheckedRecordReportAtTheNextTick",
     kMin,
     -1,
     70001,
     {{0, 1, false}, {10000, 1, true}, {20000, 0, false}, {30000, 0, true}}},
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class OccupancyRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(OccupancyRuleTest, ReportsExactlyAtTheExpectedTicks) {
    const RuleCase& c = GetParam();
    OccupancyRule rule;
    for (const Tick& tick : c.ticks) {
        EXPECT_EQ(rule.reportDue(tick.people, c.start + tick.at, c.bookMinutes, c.releaseMinutes),
                  tick.reports)
            << "tick at +" << tick.at << " ms with " << tick.people << " people";
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, OccupancyRuleTest, testing::ValuesIn(kRuleCases),
                         [](const testing::TestParamInfo<RuleCase>& info) {
                             return info.param.name;
                         });

TEST(OccupancyRuleFields, AReportMovesTheRunsBeforeItIsSent) {
    OccupancyRule rule;
    ASSERT_FALSE(rule.reportDue(1, 20000, 1, 1));
    EXPECT_EQ(rule.occupiedSinceMs, 20000u);
    ASSERT_TRUE(rule.reportDue(1, 80001, 1, 1));
    EXPECT_EQ(rule.occupiedSinceMs, 80001u);  // the next report is a full period later
    ASSERT_FALSE(rule.reportDue(0, 90001, 1, 1));
    EXPECT_EQ(rule.occupiedSinceMs, 0u);
    EXPECT_EQ(rule.emptySinceMs, 90001u);
    ASSERT_TRUE(rule.reportDue(0, 150002, 1, 1));
    EXPECT_TRUE(rule.emptyReported);
    EXPECT_EQ(rule.emptySinceMs, 90001u);  // an empty report leaves its run's start alone
}

TEST(OccupancyRuleFields, AFailedEmptyReportIsDueAgainAndAFailedOccupiedOneWaitsItsPeriod) {
    OccupancyRule rule;
    ASSERT_FALSE(rule.reportDue(0, 20000, 1, 1));
    ASSERT_TRUE(rule.reportDue(0, 80001, 1, 1));
    rule.reportFailed();
    EXPECT_TRUE(rule.reportDue(0, 90001, 1, 1));
    rule.reportFailed();
    EXPECT_TRUE(rule.reportDue(0, 100001, 1, 1));  // this one gets through
    EXPECT_FALSE(rule.reportDue(0, 110001, 1, 1));
    EXPECT_EQ(rule.emptySinceMs, 20000u);

    ASSERT_FALSE(rule.reportDue(2, 120001, 1, 1));
    ASSERT_TRUE(rule.reportDue(2, 180002, 1, 1));
    rule.reportFailed();
    EXPECT_FALSE(rule.reportDue(2, 190002, 1, 1));
    EXPECT_TRUE(rule.reportDue(2, 240003, 1, 1));
}

struct IntervalCase {
    uint64_t now;
    uint64_t last;
    bool due;
};

TEST(TickInterval, IsDueOnlyAfterMoreThanTenSeconds) {
    const IntervalCase cases[] = {
        {10000, 0, false},
        {10001, 0, true},
        {kWrap + 9999, kWrap - 1, false},
        {kWrap + 10000, kWrap - 1, true},
        {kWrap * 2 + 10001, kWrap * 2, true},
    };
    for (const IntervalCase& c : cases) {
        EXPECT_EQ(tickIsDue(c.now, c.last, 10000), c.due) << c.now << " after " << c.last;
    }
}

}  // namespace
