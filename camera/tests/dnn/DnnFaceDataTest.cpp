// Face data from a RududAzezor process: the message window, the loop's zero samples and
// process check, and the facade in RududAzezor mode. The process list is the whole machine's,
// so these tests run alone.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "ClockRecordChecks.h"
#include "SimCameraFixture.h"
#include "DNNFaceCountLogic.h"
#include "DesktopProgram.h"
#include "RududAzezorProcess.h"
#include "ZazuVivePeopleCountAPI.h"
#include "win32_device_test_controls.h"
#include "win32_test_controls.h"
#include "windows.h"

using dnntest::Block;
using dnntest::DesktopProgram;
using dnntest::Face;
using dnntest::faces;
using simtest::waitUntil;

namespace {

const wchar_t kClassName[] = L"ZazuVivePeopleCountAPIClassName";

void shareWindows() {
    signal(SIGPIPE, SIG_IGN);  // a program that ended must not end the test
    win32test::shareMessageOnlyWindows();
}

class DnnFaceDataTest : public ::testing::Test {
protected:
    // Waits of 10 s and more are jumped with moveClock; the loop's passes run twice as fast.
    static constexpr double kClockScale = 2;

    static void SetUpTestSuite() { shareWindows(); }
    void SetUp() override {
        win32test::setClockScale(kClockScale);
        ASSERT_TRUE(program.running());
        ASSERT_TRUE(waitUntil([] { return isProcessRunning(); }, std::chrono::seconds(5)));
    }
    void TearDown() override {
        win32test::recordClock(false);
        win32test::setClockScale(1);
    }

    std::unique_ptr<DNNFaceCountLogic> started(int maxDistance = 0) {
        auto logic = std::make_unique<DNNFaceCountLogic>(&recorder, std::vector<ExclusionZone>{},
                                                         0.3f, maxDistance);
        std::string error = "unchanged";
        EXPECT_TRUE(logic->start(&error));
        EXPECT_EQ(error, "unchanged");
        return logic;
    }
    void sendAll(const Block& block, int times) {
        for (int i = 0; i < times; ++i) {
            ASSERT_EQ(program.send(block), "result 0");
        }
    }

    simtest::BackEndRecorder recorder;
    DesktopProgram program;
};

TEST_F(DnnFaceDataTest, OnlyFaceDataOfItsIdAndSizeIsTaken) {
    auto logic = started(8);
    Block shorter = faces(1), longer = faces(1), otherId = faces(1);
    shorter.cbData = 32779;
    longer.cbData = 32781;
    otherId.dwData = 34;
    for (const Block& ignored : {shorter, longer, otherId}) {
        sendAll(ignored, 3);
    }
    EXPECT_TRUE(recorder.reportsNow().empty());
    // One face counted of three: 100 by 120 panorama pixels from a 1920 by 540 frame (8 feet),
    // the same below the minimum confidence, and one not valid.
    Block block;
    block.faces = {Face{500, 150, 550, 210, 0.3f, 1, 1920, 540},
                   Face{500, 150, 550, 210, 0.29f, 1, 1920, 540},
                   Face{500, 150, 550, 210, 0.9f, 0, 1920, 540}};
    block.busy = 0x01;
    sendAll(block, 3);
    ASSERT_EQ(recorder.reportsNow().size(), 1u);
    EXPECT_EQ(recorder.reportsNow()[0].count, 1);
    EXPECT_TRUE(recorder.reportsNow()[0].busy);
    EXPECT_TRUE(recorder.errorsNow().empty());
}

TEST_F(DnnFaceDataTest, TenSecondsWithoutDataBringOneZeroSampleASecond) {
    auto logic = started();
    sendAll(faces(2), 2);
    win32test::recordClock(true);
    win32test::moveClock(10000);
    ASSERT_TRUE(waitUntil([&] { return recorder.reportsNow().size() >= 6; }));
    win32test::recordClock(false);
    const auto changes = recorder.reportsNow();
    // 2, 2, 0 gives 2; then 2, 0, 0 and 0, 0, 0 give 0. Zero samples go on coming, one a second.
    const auto counts = recorder.countsNow();
    EXPECT_EQ(std::vector<int>(counts.begin(), counts.begin() + 6),
              (std::vector<int>{2, 0, 0, 0, 0, 0}));
    for (size_t i = 0; i < 6; ++i)
        EXPECT_FALSE(changes[i].busy);
    // By the loop thread's own clock: a zero sample at the first pass of 100 ms sleeps whose
    // reading shows a second since the last one, and at no earlier pass.
    using Kind = win32test::ClockEvent::Kind;
    const std::vector<win32test::ClockEvent> events =
        simtest::recordOfThreadThatMarked("report").events;
    std::vector<size_t> marks;
    for (size_t i = 1; i < events.size(); ++i) {
        if (events[i].kind == Kind::mark) {
            ASSERT_EQ(events[i - 1].kind, Kind::reading) << i;
            marks.push_back(i);
        }
        if (events[i].kind == Kind::sleep) {
            EXPECT_EQ(events[i].requested, 100u) << i;
        }
    }
    ASSERT_GE(marks.size(), 5u);
    for (size_t k = 1; k < marks.size(); ++k) {
        const DWORD last = static_cast<DWORD>(events[marks[k - 1] - 1].start);
        EXPECT_GE(static_cast<DWORD>(events[marks[k] - 1].start) - last, 1000u) << "sample " << k;
        size_t passBegins = marks[k];
        while (events[passBegins - 1].kind != Kind::sleep)
            --passBegins;
        for (size_t i = marks[k - 1] + 1; i < passBegins; ++i) {
            if (events[i].kind == Kind::reading) {
                EXPECT_LT(static_cast<DWORD>(events[i].start) - last, 1000u)
                    << "sample " << k << " event " << i;
            }
        }
    }
    // Data again: no zero sample for the next 10 s.
    sendAll(faces(1), 1);
    const size_t reported = recorder.reportsNow().size();
    Sleep(3000);
    EXPECT_EQ(recorder.reportsNow().size(), reported);
}

TEST_F(DnnFaceDataTest, SwitchedOffBlocksKeepTheDataFresh) {
    auto logic = started();
    Block off = faces(1);
    off.status = 1;
    for (int round = 0; round < 5; ++round) {
        sendAll(off, 1);
        win32test::moveClock(8000);
        Sleep(500);
    }
    EXPECT_TRUE(recorder.reportsNow().empty());
    EXPECT_EQ(recorder.errorsNow(),
              std::vector<std::string>(
                  5, "DNN based people count is turned off from the RududAzezor setting"));
    // Without them the zero samples come, one a second.
    win32test::moveClock(10000);
    ASSERT_TRUE(waitUntil([&] { return !recorder.reportsNow().empty(); }));
    EXPECT_EQ(recorder.countsNow().front(), 0);
}

TEST_F(DnnFaceDataTest, RududAzezorEndingIsReportedOnceAndLaterDataIsStillCounted) {
    auto logic = started();
    sendAll(faces(1), 3);
    program.end();
    win32test::moveClock(10000);
    ASSERT_TRUE(waitUntil([&] { return !recorder.errorsNow().empty(); }));
    EXPECT_EQ(recorder.errorsNow(), std::vector<std::string>{"RududAzezor is not running"});
    // Neither checks nor zero samples any more.
    win32test::moveClock(20000);
    Sleep(1500);
    EXPECT_EQ(recorder.countsNow(), std::vector<int>{1});
    DesktopProgram again;
    ASSERT_EQ(again.send(faces(2)), "result 0");
    ASSERT_EQ(again.send(faces(2)), "result 0");
    EXPECT_EQ(recorder.countsNow(), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(recorder.errorsNow().size(), 1u);
}

// The message thread ends with one error when its window cannot be made. A class the logic
// registered for a window that failed is unregistered again, so the next start makes its window;
// a class registered by someone else stays theirs.
TEST_F(DnnFaceDataTest, AWindowThatCannotBeMadeEndsTheThreadWithAnError) {
    struct Case {
        const char* what;
        bool classTaken;  // else the system has no window handle left
        const char* error;
    };
    const Case cases[] = {
        {"class registered before", true, "Failed to register class"},
        {"no window handle left", false, "Failed to CreateWindow. Error = 1158"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.classTaken) {
            WNDCLASSW taken{};
            taken.lpfnWndProc = DefWindowProcW;
            taken.lpszClassName = kClassName;
            ASSERT_NE(RegisterClassW(&taken), 0);
        } else {
            win32test::failNextWindowOfClass(kClassName, 1158);  // ERROR_NO_MORE_USER_HANDLES
        }
        simtest::BackEndRecorder errors;
        testing::internal::CaptureStdout();
        {
            DNNFaceCountLogic logic(&errors, {}, 0.3f, 0);
            std::string error;
            ASSERT_TRUE(logic.start(&error));
            ASSERT_TRUE(waitUntil([&] { return !errors.errorsNow().empty(); }));
            EXPECT_EQ(errors.errorsNow(), std::vector<std::string>{c.error});
            EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, kClassName, nullptr), nullptr);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        if (c.classTaken) {
            EXPECT_TRUE(UnregisterClassW(kClassName, nullptr));
        }

        // The next start registers the class again, makes its window and counts.
        simtest::BackEndRecorder counts;
        DNNFaceCountLogic next(&counts, {}, 0.3f, 0);
        std::string error;
        ASSERT_TRUE(next.start(&error));
        sendAll(faces(2), 3);
        EXPECT_EQ(counts.countsNow(), std::vector<int>{2});
        EXPECT_TRUE(counts.errorsNow().empty());
    }
}

// The loop checks the process in its first pass already: by the time the window has handled the
// first block, two process snapshots were taken, start's and the first pass's, and the next
// check is ten seconds away.
TEST_F(DnnFaceDataTest, TheFirstPassChecksTheProcess) {
    const size_t before = win32test::handlesMade();
    auto logic = started();
    ASSERT_EQ(program.send(faces(1)), "result 0");
    EXPECT_EQ(win32test::handlesMade() - before, 2u);
}

TEST_F(DnnFaceDataTest, AWindowOfTheClassLeftOpenKeepsTheClassRegistered) {
    auto logic = started();
    ASSERT_EQ(program.send(faces(1)), "result 0");
    HWND other =
        CreateWindowExW(0, kClassName, L"other", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    testing::internal::CaptureStdout();
    logic.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "failed to unregister class\n");
    EXPECT_TRUE(DestroyWindow(other));
    EXPECT_TRUE(UnregisterClassW(kClassName, nullptr));
}

class DnnFacadeTest : public simtest::SimCameraTest {
protected:
    static void SetUpTestSuite() { shareWindows(); }
};

TEST_F(DnnFacadeTest, ListsRududAzezorWhileItRunsAndReportsItsCounts) {
    plug();
    ZazuVivePeopleCountAPI api(true);
    EXPECT_TRUE(api.getDevices().empty());
    DesktopProgram program;
    ASSERT_TRUE(waitUntil([] { return isProcessRunning(); }, std::chrono::seconds(5)));
    EXPECT_EQ(api.getDevices(), std::vector<std::string>{"RududAzezor"});

    simtest::ReportRecorder reports;
    std::string error;
    EXPECT_FALSE(api.start("cam0", 0, {}, 1, &reports, false, &error, 0));
    EXPECT_EQ(error, "Invalid device ID cam0");
    const int windowsBefore = win32test::liveWindows();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(api.start("RududAzezor", 0, {}, 1, &reports, false, &error, 0));
        EXPECT_EQ(error, "");
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(program.send(faces(2 + run, 0x01)), "result 0");
        }
        ASSERT_TRUE(waitUntil([&] {
            auto r = reports.reportsNow();
            return !r.empty() && r.back().count == 2 + run;
        }));
        EXPECT_TRUE(reports.reportsNow().back().busy);
        EXPECT_TRUE(api.stop("RududAzezor", &error));
        EXPECT_EQ(win32test::liveWindows(), windowsBefore);
    }
    EXPECT_TRUE(reports.errorsNow().empty());
}

}  // namespace
