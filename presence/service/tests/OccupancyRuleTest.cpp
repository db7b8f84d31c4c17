// The booking and release thresholds over sequences of ticks, and the tick's own interval test.

#include <algorithm>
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
    bool refused = false;  // the portal refuses the report
};

constexpr bool kRefused = true;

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
    // The morning's first booking meets an expired token: it goes again at the next tick, and
    // the period runs from the report that arrived.
    {"ARefusedOccupiedReportIsDueAgainAtTheNextTick",
     15,
     15,
     10001,
     {{0, 2, false},
      {900001, 2, true, kRefused},
      {910001, 2, true},
      {920001, 2, false},
      {1810001, 2, false},
      {1810002, 2, true}}},
    {"ARefusedEmptyReportIsDueAgainAtTheNextTick",
     1,
     1,
     10001,
     {{0, 0, false}, {60001, 0, true, kRefused}, {70001, 0, true}, {80001, 0, false}}},
    // The wait after each refusal: half a tick short of 10 s, 20 s, 40 s ... and at most 15
    // minutes, whole.
    {"RefusalsInARowDoubleTheWaitUpToFifteenMinutes",
     1,
     1,
     10001,
     {{0, 0, false},       {60001, 0, true, kRefused},
      {65000, 0, false},   {65001, 0, true, kRefused},
      {80000, 0, false},   {80001, 0, true, kRefused},
      {115000, 0, false},  {115001, 0, true, kRefused},
      {190000, 0, false},  {190001, 0, true, kRefused},
      {345000, 0, false},  {345001, 0, true, kRefused},
      {660000, 0, false},  {660001, 0, true, kRefused},
      {1295000, 0, false}, {1295001, 0, true, kRefused},
      {2195000, 0, false}, {2195001, 0, true, kRefused},
      {3095000, 0, false}, {3095001, 0, true},
      {3105001, 0, false}, {9999999, 0, false}}},
    {"AReportThatArrivesStartsTheWaitsAgain",
     1,
     1,
     10001,
     {{0, 1, false},
      {60001, 1, true, kRefused},
      {65001, 1, true, kRefused},
      {80001, 1, true},
      {140001, 1, false},
      {140002, 1, true, kRefused},
      {145002, 1, true}}},
    {"AReportOfTheOtherKindStartsTheWaitsAgain",
     1,
     1,
     10001,
     {{0, 1, false},
      {60001, 1, true, kRefused},
      {65001, 1, true, kRefused},
      {80001, 1, true, kRefused},
      {90001, 0, false},
      {150002, 0, true, kRefused},
      {155002, 0, true, kRefused},
      {160002, 1, false},
      {220003, 1, true, kRefused},
      {225003, 1, true}}},
    // The wait belongs to the kind of report, not to the run: a portal that refuses bookings is
    // not asked more often because people step out for a moment.
    {"RefusalsOfOneKindStaySpacedAcrossItsRuns",
     1,
     1,
     10001,
     {{0, 1, false},
      {60001, 1, true, kRefused},
      {65001, 1, true, kRefused},
      {80001, 1, true, kRefused},
      {115001, 1, true, kRefused},
      {190001, 1, true, kRefused},
      {200001, 0, false},
      {210001, 1, false},
      {270002, 1, false},
      {345000, 1, false},
      {345001, 1, true}}},
    // A refused booking of a run that has ended is not sent again: the next run waits for its
    // own period.
    {"ARefusedOccupiedReportOfAnEndedRunIsNotRetried",
     1,
     1,
     10001,
     {{0, 1, false},
      {60001, 1, true, kRefused},
      {61000, 0, false},
      {62000, 1, false},
      {70001, 1, false},
      {122000, 1, false},
      {122001, 1, true}}},
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class OccupancyRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(OccupancyRuleTest, ReportsExactlyAtTheExpectedTicks) {
    const RuleCase& c = GetParam();
    OccupancyRule rule;
    for (const Tick& tick : c.ticks) {
        std::vector<int> posted;
        EXPECT_EQ(rule.apply(tick.people, c.start + tick.at, c.bookMinutes, c.releaseMinutes,
                             [&](int count) {
                                 posted.push_back(count);
                                 return !tick.refused;
                             }),
                  tick.reports)
            << "tick at +" << tick.at << " ms with " << tick.people << " people";
        // The report carries the count the rule decided on, once.
        EXPECT_EQ(posted, tick.reports ? std::vector<int>{tick.people} : std::vector<int>{})
            << "tick at +" << tick.at;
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

// However long the portal refuses, the wait stays 15 minutes: it neither grows on nor wraps.
TEST(OccupancyRuleRetries, AThousandRefusalsStayFifteenMinutesApart) {
    OccupancyRule rule;
    auto refuse = [](int) { return false; };
    ASSERT_FALSE(rule.apply(0, 20000, 1, 1, refuse));
    uint64_t at = 80001;
    ASSERT_TRUE(rule.apply(0, at, 1, 1, refuse));
    uint64_t wait = 5000;
    for (int i = 2; i <= 1000; ++i) {
        ASSERT_FALSE(rule.apply(0, at + wait - 1, 1, 1, refuse)) << "attempt " << i;
        ASSERT_TRUE(rule.apply(0, at + wait, 1, 1, refuse)) << "attempt " << i;
        at += wait;
        wait = std::min<uint64_t>(2 * wait + 5000, 900000);
    }
    EXPECT_EQ(wait, 900000u);
    EXPECT_EQ(rule.refusals.failedInARow, 1000u);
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
