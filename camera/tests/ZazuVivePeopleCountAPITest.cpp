// The facade on the simulated camera: reports once per period, camera errors once, stop and
// start again, destruction while counting.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "ClockRecordChecks.h"
#include "SimCameraFixture.h"
#include "ZazuVivePeopleCountAPI.h"

using namespace simtest;

namespace {

class ZazuVivePeopleCountAPITest : public SimCameraTest {
protected:
    void SetUp() override {
        SimCameraTest::SetUp();
        plug();
        devicestest::machine().setScene("cam0", parseScene(kThreePeople));
    }
    bool start(ZazuVivePeopleCountAPI& api, int period = 10) {
        return api.start(id, 0, {}, period, &recorder, false, &error, -1);
    }
    // Waits until `n` more reports have arrived.
    bool waitForReports(size_t n) {
        const size_t target = recorder.reportCount() + n;
        return waitUntil([&] { return recorder.reportCount() >= target; });
    }

    const std::string id = deviceIdOf(devices::CameraSpec());
    ReportRecorder recorder;
    std::string error;
};

TEST_F(ZazuVivePeopleCountAPITest, ReportsTwoOfThreePeopleOncePerPeriod) {
    ZazuVivePeopleCountAPI api(false);
    EXPECT_EQ(api.getDevices(), std::vector<std::string>{id});
    CameraInfo info;
    ASSERT_TRUE(api.getCameraInfo(id, &info, &error));
    EXPECT_EQ(info.serialNumber, "SIM00000001");
    EXPECT_EQ(info.firmwareVersion, "V1.3.22.7");

    // The reporting thread's own readings say when a period is over.
    win32test::recordClock(true);
    ASSERT_TRUE(start(api));
    // The first periods may end before the count has built up (how many depends on how many
    // cycles the host ran in them); from the first 2 on, the walker and the seam person are
    // counted, the still person never.
    auto firstTwo = [&](const std::vector<ReportRecorder::Report>& reports) {
        return std::find_if(reports.begin(), reports.end(),
                            [](const auto& r) { return r.count == 2; }) -
               reports.begin();
    };
    ASSERT_TRUE(waitUntil([&] {
        const auto reports = recorder.reportsNow();
        return reports.size() >= static_cast<size_t>(firstTwo(reports)) + 3;
    }));
    EXPECT_TRUE(api.stop(id, &error));
    win32test::recordClock(false);
    const auto reports = recorder.reportsNow();
    const size_t first = static_cast<size_t>(firstTwo(reports));
    for (size_t i = 0; i < reports.size(); ++i) {
        if (i < first)
            EXPECT_LT(reports[i].count, 2) << "report " << i;
        else
            EXPECT_EQ(reports[i].count, 2) << "report " << i;
    }
    EXPECT_EQ(
        expectReportsAtTheFirstReadingPastThePeriod(recordOfThreadThatMarked("report"), 10, 100),
        reports.size());
    EXPECT_TRUE(recorder.errorsNow().empty());
}

// Each person leaves once a report shows the room as it was, however many cycles the host ran
// by then: the scene goes on with the person gone.
TEST_F(ZazuVivePeopleCountAPITest, TheReportedCountFollowsPeopleWhoLeave) {
    std::string script = kThreePeople;
    auto leave = [&](const std::string& name) {
        script += "0 " + name + " leave\n";
        devicestest::machine().changeScene("cam0", parseScene(script));
    };
    auto lastReportIs = [&](int count) {
        return waitUntil([&] {
            auto reports = recorder.reportsNow();
            return !reports.empty() && reports.back().count == count;
        });
    };
    ZazuVivePeopleCountAPI api(false);
    ASSERT_TRUE(start(api, 5));
    ASSERT_TRUE(lastReportIs(2));
    leave("walker");
    ASSERT_TRUE(lastReportIs(1));
    leave("seam");
    ASSERT_TRUE(lastReportIs(0));
    // Before the first 2 the count is still building up (how far depends on how many readings
    // the first periods held); from there it follows the people who leave: 2, 1, 0.
    std::vector<int> distinct;
    for (const auto& r : recorder.reportsNow()) {
        if (distinct.empty() ? r.count == 2 : distinct.back() != r.count)
            distinct.push_back(r.count);
    }
    EXPECT_EQ(distinct, (std::vector<int>{2, 1, 0}));
}

struct CameraFault {
    const char* name;
    devices::Fault::Kind kind;
    devices::Target target;
    std::vector<uint8_t> answer;
    const char* text;  // %d: the ISP
};

class ZazuVivePeopleCountAPIFaultTest : public ZazuVivePeopleCountAPITest,
                                        public ::testing::WithParamInterface<CameraFault> {};

TEST_P(ZazuVivePeopleCountAPIFaultTest, ReachesOnErrorOnceThenStopAndStartResumeCounting) {
    const CameraFault& c = GetParam();
    ZazuVivePeopleCountAPI api(false);
    ASSERT_TRUE(start(api, 2));
    ASSERT_TRUE(waitForReports(2));
    devices::Fault f = fault(c.kind, c.target, 1);
    f.answerBytes = c.answer;
    devicestest::machine().injectFault("cam0", f);
    ASSERT_TRUE(waitUntil([&] { return recorder.errorCount() > 0; }));
    const size_t reportsAtError = recorder.reportCount();
    // Nothing follows for several periods.
    Sleep(8000);
    const auto errors = recorder.errorsNow();
    ASSERT_EQ(errors.size(), 1u);
    // The fault hits the next request of its kind, whichever ISP the cycle has reached.
    bool matches = false;
    for (int isp = 0; isp < 3; ++isp) {
        char text[256];
        std::snprintf(text, sizeof(text), c.text, isp);
        matches = matches || errors[0] == text;
    }
    EXPECT_TRUE(matches) << errors[0];
    EXPECT_EQ(recorder.reportCount(), reportsAtError);

    EXPECT_TRUE(api.stop(id, &error));
    ASSERT_TRUE(start(api, 2));
    ASSERT_TRUE(waitUntil([&] {
        auto reports = recorder.reportsNow();
        return reports.size() > reportsAtError + 2 && reports.back().count == 2;
    }));
    EXPECT_EQ(recorder.errorCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryMonitorError, ZazuVivePeopleCountAPIFaultTest,
    ::testing::Values(CameraFault{"StreamState",
                                  devices::Fault::Kind::fail,
                                  devices::Target::stream,
                                  {},
                                  "Cannot get cam stream state\n"},
                      CameraFault{"SetupTransfer",
                                  devices::Fault::Kind::fail,
                                  devices::Target::setupIsp,
                                  {},
                                  "control transfer set up ISP %d failed\n"},
                      CameraFault{"SetupAnswer",
                                  devices::Fault::Kind::answer,
                                  devices::Target::setupIsp,
                                  {0x5a},
                                  "setup ISP %d failed, ret = 5a\n"},
                      CameraFault{"ReadyPoll",
                                  devices::Fault::Kind::fail,
                                  devices::Target::poll,
                                  {},
                                  "control transfer data ready ISP %d failed\n"},
                      CameraFault{"Read",
                                  devices::Fault::Kind::fail,
                                  devices::Target::read,
                                  {},
                                  "control transfer read ISP %d failed\n"},
                      CameraFault{"ShortRead",
                                  devices::Fault::Kind::shortAnswer,
                                  devices::Target::read,
                                  {},
                                  "control transfer read ISP %d failed\n"},
                      CameraFault{"ReadyFlag",
                                  devices::Fault::Kind::answer,
                                  devices::Target::read,
                                  {0x3c},
                                  "control transfer read ISP %d inconsistent ready flag = 3c\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A camera whose counting ended on an error is no longer held as started: a start without a
// stop first begins it anew, while a start on a camera still counting changes nothing.
TEST_F(ZazuVivePeopleCountAPITest, AStartAfterAnErrorBeginsTheCameraAnew) {
    ZazuVivePeopleCountAPI api(false);
    ASSERT_TRUE(start(api, 2));
    ASSERT_TRUE(waitForReports(1));
    ReportRecorder other;
    EXPECT_TRUE(api.start(id, 0, {}, 2, &other, false, &error, -1));
    devicestest::machine().injectFault(
        "cam0", fault(devices::Fault::Kind::fail, devices::Target::stream, 1));
    ASSERT_TRUE(waitUntil([&] { return recorder.errorCount() > 0; }));

    ASSERT_TRUE(start(api, 2));
    const size_t reportsNow = recorder.reportCount();
    EXPECT_TRUE(waitUntil(
        [&] {
            auto reports = recorder.reportsNow();
            return reports.size() > reportsNow + 1 && reports.back().count == 2;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(recorder.errorsNow(), std::vector<std::string>{"Cannot get cam stream state\n"});
    EXPECT_EQ(other.callCount(), 0u);
    EXPECT_TRUE(api.stop(id, &error));
}

TEST_F(ZazuVivePeopleCountAPITest, AnUnpluggedCameraIsReportedOnceAsNotOpenable) {
    ZazuVivePeopleCountAPI api(false);
    ASSERT_TRUE(start(api, 2));
    ASSERT_TRUE(waitForReports(1));
    // Unplugged between two cycles: once a cycle's last read has its answer.
    devices::Fault unplug = fault(devices::Fault::Kind::unplugAfter, devices::Target::read, 1);
    unplug.isp = 2;
    devicestest::machine().injectFault("cam0", unplug);
    ASSERT_TRUE(waitUntil([&] { return recorder.errorCount() > 0; }));
    Sleep(4000);
    EXPECT_EQ(recorder.errorsNow(), std::vector<std::string>{"cannot open device " + id});

    devicestest::machine().plug("cam0");
    EXPECT_TRUE(api.stop(id, &error));
    ASSERT_TRUE(start(api, 2));
    const size_t reportsNow = recorder.reportCount();
    ASSERT_TRUE(waitUntil([&] { return recorder.reportCount() > reportsNow + 2; }));
    EXPECT_EQ(recorder.errorCount(), 1u);
}

// A second facade, as the wizard's camera check, reads the camera's information while the first
// counts. Each side's request header and its answer go together: the reader gets the firmware
// version every time, and counting goes on without an error.
TEST_F(ZazuVivePeopleCountAPITest, ReadingTheCameraInformationDuringACountMixesNoAnswers) {
    ZazuVivePeopleCountAPI counting(false);
    ASSERT_TRUE(start(counting, 1));
    ASSERT_TRUE(waitForReports(1));
    ZazuVivePeopleCountAPI reader(false);
    const size_t cycles = monitorCycles(camera());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int reads = 0;
    while (monitorCycles(camera()) < cycles + 4 && recorder.errorCount() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "four cycles, read " << reads;
        CameraInfo info;
        std::string readError;
        ASSERT_TRUE(reader.getCameraInfo(id, &info, &readError)) << readError << ", read " << reads;
        ASSERT_EQ(info.firmwareVersion, "V1.3.22.7") << "read " << reads;
        ++reads;
    }
    EXPECT_EQ(recorder.errorsNow(), std::vector<std::string>{});
    EXPECT_TRUE(counting.stop(id, &error));
}

TEST_F(ZazuVivePeopleCountAPITest, StartChecksItsArguments) {
    ZazuVivePeopleCountAPI api(false);
    try {
        api.start(id, 0, {}, 0, nullptr, false, &error, -1);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "PeopleCountCallBackInterface cannot be NULL");
    }
    try {
        start(api, 0);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Callback frequency seconds cannot be 0");
    }

    // Nothing was recorded: stop has nothing to do and leaves the error text alone.
    error = "kept";
    EXPECT_TRUE(api.stop(id, &error));
    EXPECT_EQ(error, "kept");
}

TEST_F(ZazuVivePeopleCountAPITest, DestructionWhileCountingStopsEverythingAndNothingArrivesLater) {
    const size_t threadsBefore = threadCount();
    const size_t handlesBefore = win32test::openHandleCount();
    {
        ZazuVivePeopleCountAPI api(false);
        ASSERT_TRUE(start(api, 1));
        ASSERT_TRUE(waitForReports(2));
    }
    const size_t calls = recorder.callCount();
    camera()->clearRequests();
    Sleep(5000);
    EXPECT_EQ(recorder.callCount(), calls);
    EXPECT_TRUE(camera()->requests().empty());
    EXPECT_EQ(win32test::openHandleCount(), handlesBefore);
    // Threads of short property calls may still be finishing.
    EXPECT_TRUE(
        waitUntil([&] { return threadCount() <= threadsBefore; }, std::chrono::seconds(10)));
}

TEST_F(ZazuVivePeopleCountAPITest, DestructionStopsTwoCamerasInIdentifierOrder) {
    devices::CameraSpec first;
    first.serial = "SIM00000000";  // listed before cam0's SIM00000001
    plug(first);
    ASSERT_LT(deviceIdOf(first), id);
    ReportRecorder firstRecorder;
    const size_t threadsBefore = threadCount();
    {
        ZazuVivePeopleCountAPI api(false);
        // Started against the identifiers' order.
        ASSERT_TRUE(start(api, 1));
        ASSERT_TRUE(api.start(deviceIdOf(first), 0, {}, 1, &firstRecorder, false, &error, -1));
        ASSERT_TRUE(waitForReports(1));
        ASSERT_TRUE(waitUntil([&] { return firstRecorder.reportCount() >= 1; }));
        ASSERT_TRUE(devicestest::machine().shutDowns().empty());
    }
    // Each stop deletes its monitor's back end, which shuts that camera's media source down.
    EXPECT_EQ(devicestest::machine().shutDowns(), (std::vector<std::string>{"cam1", "cam0"}));
    EXPECT_TRUE(
        waitUntil([&] { return threadCount() <= threadsBefore; }, std::chrono::seconds(10)));
}

}  // namespace
