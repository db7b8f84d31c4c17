// The presence service as a whole: started the way a service manager starts it, with the
// simulated camera and the local HTTPS portal; the portal's recorded requests, service.log and
// the notify messages are what the tests look at. Times are seconds of the sped-up clocks; what
// the service decides per tick is counted in its ticks, from its kit's record of its own clock.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PresenceServiceTest.h"

namespace service_e2e {
namespace {

using std::chrono::seconds;

// Two people present from the start: the first report more than a booking period after the
// first occupied tick, then one per period, each a full report with the portal's token.
TEST_F(PresenceServiceTest, OccupiedRoomIsReportedAfterTheBookingPeriodThenOncePerPeriod) {
    ServiceRun run;
    startService(run);
    ASSERT_TRUE(run.watchUntil(320, [&] { return run.presenceReports().size() >= 3; }));
    auto reports = run.presenceReports();
    const ServiceTimes times = run.times();
    const auto posted = made(times, kPresencePath, reports.size());
    // The first occupied tick is at 10 or 20 s; no report within a minute of it.
    EXPECT_GT(run.ownSeconds(posted[0].startMs), 70);
    for (size_t i = 0; i < reports.size(); ++i) {
        const auto& r = reports[i];
        // The count itself is the camera library's; the report's form is the service's.
        int people = body(r)["number_of_people"].get<int>();
        EXPECT_TRUE(people == 1 || people == 2) << r.request.body;
        EXPECT_EQ(r.request.body, "{\"number_of_people\":" + std::to_string(people) +
                                      ",\"presence\":true,\"room\":\"harbour@rooms.pelorin.test\","
                                      "\"type\":\"generic\"}");
        EXPECT_EQ(r.request.body.find(' '), std::string::npos) << "compact JSON";
        EXPECT_EQ(r.request.method, "POST");
        EXPECT_EQ(r.request.header("Authorization"), std::string("Bearer ") + portal_test::kToken);
        EXPECT_EQ(r.request.header("Content-Type"), "application/json");
        EXPECT_EQ(r.request.header("Accept"), "application/json");
        if (i > 0) {
            expectNextPeriod(times, posted[i - 1], posted[i], "report " + std::to_string(i));
        }
    }
    auto p = paths(run);
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[0], kTokenPath);
    EXPECT_EQ(p[1], kDevicesPath);
    EXPECT_EQ(std::count(p.begin(), p.end(), kTokenPath), 1) << "one token while all goes well";
    stopInOrder(run);
    // The connected line is the only one at error level while all goes well.
    auto errors = run.errorLines();
    ASSERT_EQ(errors.size(), 1u) << run.serviceLog();
    EXPECT_EQ(errors[0].rfind(" ofxZazuVive: Camera connected S/N: SIM", 0), 0u) << errors[0];
    struct stat st {};
    ASSERT_EQ(stat((run.dir() + "/data/service.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the log holds the portal's answers";
}

// People leave for half a minute, less than the release period: the occupied run starts again
// when they are back, so no report comes until a full booking period after their return.
TEST_F(PresenceServiceTest, AnEmptyTickRestartsTheOccupiedRun) {
    RunOptions options;
    options.scene =
        "person a sway 30\nperson b sway 30\n"
        "0 a enter 600 600\n0 b enter 1900 600\n"
        "40 a leave\n40 b leave\n"
        "70 a enter 600 600\n70 b enter 1900 600\n";
    ServiceRun run(options);
    startService(run);
    ASSERT_TRUE(run.watchUntil(200, [&] { return !run.presenceReports().empty(); }));
    auto reports = run.presenceReports();
    EXPECT_TRUE(body(reports[0])["presence"].get<bool>());
    // Without the restart the report would come at about 80 s; with it, more than a minute after
    // an occupied tick that follows their return at 70 s of the scene.
    EXPECT_GT(run.sceneSeconds(reports[0].arrived), 130);
    EXPECT_TRUE(std::none_of(reports.begin(), reports.end(), [](const SeenRequest& r) {
        return !body(r)["presence"].get<bool>();
    })) << "no empty report: the room was empty for less than the release period";
    stopInOrder(run);
}

// Nobody at first: one empty report; a short visit does not re-arm it; a reported occupied run
// does, and the next empty run is reported once more.
TEST_F(PresenceServiceTest, EmptyRoomIsReportedOnceUntilAnOccupiedReport) {
    RunOptions options;
    options.scene =
        "person a sway 30\nperson b sway 30\n"
        "100 a enter 600 600\n120 a leave\n"
        "160 a enter 600 600\n160 b enter 1900 600\n"
        "270 a leave\n270 b leave\n";
    ServiceRun run(options);
    startService(run);
    run.watchUntil(410, [&] { return run.presenceReports().size() >= 3; });
    // A fourth report would need an occupied report first.
    run.watchFor(run.serviceSecondsNow() + 20);
    auto reports = run.presenceReports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(body(reports[0]),
              nlohmann::json::parse(R"({"number_of_people":0,"presence":false,)"
                                    R"("room":"harbour@rooms.pelorin.test","type":"generic"})"));
    // The first empty tick comes more than 10 s after the start, the release a minute later.
    EXPECT_GT(run.ownSeconds(made(run.times(), kPresencePath, 1)[0].startMs), 70);
    // Each more than a minute after the scene's change: both stay from 160 s, both leave at 270 s.
    EXPECT_TRUE(body(reports[1])["presence"].get<bool>());
    EXPECT_GE(body(reports[1])["number_of_people"], 1);
    EXPECT_GT(run.sceneSeconds(reports[1].arrived), 220);
    EXPECT_FALSE(body(reports[2])["presence"].get<bool>());
    EXPECT_GT(run.sceneSeconds(reports[2].arrived), 330);
    stopInOrder(run);
}

// The morning's first booking meets an expired token: the portal refuses it, a token request
// follows at once, and the booking goes again at the next tick with the new token; the next one
// comes a full period after it.
TEST_F(PresenceServiceTest, ARefusedBookingIsFollowedByATokenRequestAndSentAgainAtTheNextTick) {
    RunOptions options;
    ServiceRun run(options);
    run.portal().queueBehaviour("presence", {{"status", 401}, {"body", "token expired"}});
    startService(run);
    ASSERT_TRUE(run.watchUntil(260, [&] { return run.presenceReports().size() >= 3; }));
    auto all = run.requests();
    std::vector<std::string> p;
    for (const auto& r : all) {
        p.push_back(r.request.path);
    }
    ASSERT_GE(p.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(p.begin(), p.begin() + 6),
              (std::vector<std::string>{kTokenPath, kDevicesPath, kPresencePath, kTokenPath,
                                        kPresencePath, kPresencePath}));
    auto reports = run.presenceReports();
    for (const auto& r : reports) {
        EXPECT_TRUE(body(r)["presence"].get<bool>()) << r.request.body;
    }
    const ServiceTimes times = run.times();
    const auto posted = made(times, kPresencePath, 3);
    EXPECT_EQ(times.ticksBetween(posted[0], posted[1]), 1) << "the next tick, not a later period";
    expectNextPeriod(times, posted[1], posted[2], "the report after the one sent again");
    auto errors = run.errorLines();
    EXPECT_EQ(countOf(errors, " POST ERROR: 401 token expired"), 1) << run.serviceLog();
    stopInOrder(run);
}

// The room is gone from the account: the portal refuses every report. Each attempt logs its
// line and asks for one token, and the attempts come at the next tick, then two and four ticks
// later, not every tick.
TEST_F(PresenceServiceTest, AReportThePortalAlwaysRefusesIsRetriedAtDoublingGaps) {
    RunOptions options;
    options.scene = "";
    ServiceRun run(options);
    run.portal().setBehaviour("presence", {{"status", 404}, {"body", "no such room"}});
    startService(run);
    // The token request after the fourth attempt too.
    ASSERT_TRUE(run.watchUntil(200, [&] { return run.requests().size() >= 10; }))
        << run.serviceLog();
    const ServiceTimes times = run.times();
    const auto tries = made(times, kPresencePath, 4);
    // A refused report's wait counts from the reading it was decided on.
    expectDoublingGaps(times, {tries.begin(), tries.begin() + 4},
                       [](const KitRequest& r) { return r.decidedMs; });
    auto p = paths(run);
    std::vector<std::string> expected = {kTokenPath, kDevicesPath};
    for (int i = 0; i < 4; ++i) {
        expected.push_back(kPresencePath);
        expected.push_back(kTokenPath);
    }
    ASSERT_GE(p.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(p.begin(), p.begin() + expected.size()), expected);
    stopInOrder(run);
    // Each refused try logs its line once its answer is in.
    EXPECT_EQ(countOf(run.errorLines(), " POST ERROR: 404 no such room"),
              notStopped(run.times().requestsTo(kPresencePath)))
        << run.serviceLog();
}

// Credentials revoked before the start: without a token tracking cannot start, and the ticks
// ask for one at the next tick, then two and four ticks later, not every tick.
TEST_F(PresenceServiceTest, RefusedCredentialsAreAskedForAgainAtDoublingGaps) {
    ServiceRun run;
    run.portal().setBehaviour("token", {{"status", 401}});
    startService(run);
    // The request at the start, then four tries of the ticks.
    ASSERT_TRUE(run.watchUntil(200, [&] { return run.requests().size() >= 5; }))
        << run.serviceLog();
    const ServiceTimes times = run.times();
    const auto tries = made(times, kTokenPath, 5);
    EXPECT_FALSE(tries[0].frame) << "the start's request";
    // A refused token request's wait counts from the reading after its answer.
    expectDoublingGaps(times, {tries.begin() + 1, tries.begin() + 5},
                       [](const KitRequest& r) { return r.readAfterMs.value_or(UINT64_MAX / 2); });
    stopInOrder(run);
    auto p = paths(run);
    EXPECT_EQ(p, std::vector<std::string>(p.size(), kTokenPath));
    // Each try logs its line once its answer is in.
    EXPECT_EQ(countOf(run.errorLines(), " CREDENTIALS NOT AUTHORISED"),
              notStopped(run.times().requestsTo(kTokenPath)))
        << run.serviceLog();
}

// A read of the camera fails once: the next tick logs the library's text, tracking is stopped
// and started again, and counts flow again (one person leaves after the restart, and the
// reports follow).
TEST_F(PresenceServiceTest, ACameraErrorRestartsPeopleTracking) {
    RunOptions options;
    options.scene =
        "person a sway 30\nperson b sway 30\n"
        "0 a enter 600 600\n0 b enter 1900 600\n"
        "75 b leave\n";
    options.faults = "fail read from 30 times 1\n";
    ServiceRun run(options);
    startService(run);
    ASSERT_TRUE(run.watchUntil(260, [&] {
        auto reports = run.presenceReports();
        return !reports.empty() && body(reports.back())["number_of_people"] == 1;
    })) << run.serviceLog();
    auto errors = run.errorLines();
    std::string cameraError, restart;
    for (const auto& line : errors) {
        if (line.rfind(" ofxZazuVive: Camera error: ", 0) == 0) {
            cameraError = line.substr(std::string(" ofxZazuVive: Camera error: ").size());
        }
        if (line.rfind(" RESTARTING PEOPLE TRACKING, error: ", 0) == 0) {
            restart = line.substr(std::string(" RESTARTING PEOPLE TRACKING, error: ").size());
        }
    }
    EXPECT_FALSE(cameraError.empty()) << run.serviceLog();
    EXPECT_EQ(restart, cameraError) << run.serviceLog();
    auto log = run.serviceLog();
    size_t restarts = 0;
    for (size_t at = log.find(" RESTARTING PEOPLE TRACKING"); at != std::string::npos;
         at = log.find(" RESTARTING PEOPLE TRACKING", at + 1)) {
        ++restarts;
    }
    EXPECT_EQ(restarts, 1u);
    stopInOrder(run);
}

// A camera that is away at the start (unplugged, or its system still loading) is brought up by
// the first tick that finds it: tracking starts, and the reports follow the people present.
struct LateCameraCase {
    const char* name;
    const char* faults;  // the camera's fault script until it is back
    bool unplugged;      // unplugged at the start
};

void PrintTo(const LateCameraCase& c, std::ostream* os) {
    *os << c.name;
}

class LateCameraTest : public PresenceServiceTest,
                       public testing::WithParamInterface<LateCameraCase> {};

TEST_P(LateCameraTest, TrackingStartsOnceTheCameraIsThere) {
    RunOptions options;
    options.faults = GetParam().faults;
    ServiceRun run(options);
    if (GetParam().unplugged) {
        ASSERT_EQ(run.cameraControl({"unplug", run.cameraName()}), 0);
    }
    startService(run);
    // The start found no camera; a few ticks find none either.
    const std::string none = " ofxZazuVive: No ZazuVive camera found.";
    ASSERT_TRUE(run.watchUntil(60, [&] { return countOf(run.errorLines(), none) > 0; }))
        << run.serviceLog();
    run.watchFor(40);
    const auto back = Clock::now();
    if (GetParam().unplugged) {
        ASSERT_EQ(run.cameraControl({"plug", run.cameraName()}), 0);
    } else {
        std::ofstream(run.dir() + "/loaded.txt") << "";
        ASSERT_EQ(run.cameraControl({"faults", run.cameraName(), run.dir() + "/loaded.txt"}), 0);
    }
    ASSERT_TRUE(run.watchUntil(run.serviceSeconds(back) + 160, [&] {
        return !run.presenceReports().empty();
    })) << run.serviceLog();
    auto reports = run.presenceReports();
    // Booked more than a minute after tracking began, which was after the camera came back; no
    // count of 0 was taken for the room.
    EXPECT_TRUE(body(reports[0])["presence"].get<bool>()) << reports[0].request.body;
    EXPECT_GT(run.serviceSeconds(reports[0].arrived) - run.serviceSeconds(back), 60);
    EXPECT_EQ(reports[0].request.header("Authorization"),
              std::string("Bearer ") + portal_test::kToken);
    auto errors = run.errorLines();
    EXPECT_EQ(countOf(errors, none), 1) << run.serviceLog();
    auto p = paths(run);
    EXPECT_EQ(std::count(p.begin(), p.end(), kTokenPath), 1);
    stopInOrder(run);
}

INSTANTIATE_TEST_SUITE_P(CameraAway, LateCameraTest,
                         testing::Values(LateCameraCase{"PluggedInLate", "", true},
                                         LateCameraCase{"StillLoading", "loading\n", false}),
                         [](const testing::TestParamInfo<LateCameraCase>& info) {
                             return info.param.name;
                         });

// The token request at start fails (refused; the connection closed without an answer; the
// portal holds it without a byte for a minute; a redirect to plain HTTP, which is not followed):
// the first tick asks again, starts tracking, and the reports follow the people present.
struct FailedTokenCase {
    const char* name;
    const char* behaviour;  // of the first token request; CONTROL is the control port
    const char* logged;
};

void PrintTo(const FailedTokenCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedTokenAtStartTest : public PresenceServiceTest,
                               public testing::WithParamInterface<FailedTokenCase> {};

TEST_P(FailedTokenAtStartTest, TheNextTickGetsATokenAndStartsTracking) {
    ServiceRun run;
    std::string behaviour = GetParam().behaviour;
    auto control = behaviour.find("CONTROL");
    if (control != std::string::npos) {
        behaviour.replace(control, 7, std::to_string(run.portal().controlPort()));
    }
    run.portal().queueBehaviour("token", nlohmann::json::parse(behaviour));
    startService(run);
    ASSERT_TRUE(run.watchUntil(240, [&] { return !run.presenceReports().empty(); }))
        << run.serviceLog();
    // No room list after a token got by a tick: the service makes no use of it.
    EXPECT_EQ(paths(run), (std::vector<std::string>{kTokenPath, kTokenPath, kPresencePath}));
    auto reports = run.presenceReports();
    EXPECT_TRUE(body(reports[0])["presence"].get<bool>()) << reports[0].request.body;
    EXPECT_EQ(reports[0].request.header("Authorization"),
              std::string("Bearer ") + portal_test::kToken);
    EXPECT_EQ(countOf(run.errorLines(), GetParam().logged), 1) << run.serviceLog();
    stopInOrder(run);
    expectNoSecret(run, {"127.0.0.1:" + std::to_string(run.portal().controlPort())});
}

INSTANTIATE_TEST_SUITE_P(
    TokenAtStart, FailedTokenAtStartTest,
    testing::Values(FailedTokenCase{"Refused", R"({"status": 401})", " CREDENTIALS NOT AUTHORISED"},
                    FailedTokenCase{"ConnectionClosed", R"({"close": true})",
                                    " NO INTERNET CONNECTION: Empty reply from server"},
                    FailedTokenCase{"HeldWithoutAByte", R"({"delay": 600})",
                                    " NO INTERNET CONNECTION: under 1 byte/s for 60 s"},
                    // Plain HTTP would answer this with a body long enough to pass for a token.
                    FailedTokenCase{
                        "RedirectedToPlainHttp",
                        R"({"redirect": "http://127.0.0.1:CONTROL/account",
                                        "redirect_status": 303})",
                        " NO INTERNET CONNECTION: redirect refused: Protocol \"http\" not "
                        "supported or disabled in libcurl"}),
    [](const testing::TestParamInfo<FailedTokenCase>& info) { return info.param.name; });

// Unplugged once two people are counted and reported; they leave while it is away; plugged in
// again once the service found it gone: the restart that failed while it was away is tried
// again, and the room is released. The count of two from before the unplug is not reported
// again.
TEST_F(PresenceServiceTest, AfterAnUnplugTheCountOfBeforeIsNotReportedAndTheReleaseComes) {
    ServiceRun run;
    startService(run);
    ASSERT_TRUE(run.watchUntil(200, [&] { return !run.presenceReports().empty(); }))
        << run.serviceLog();
    // Five ticks before the next report is due.
    ASSERT_EQ(run.cameraControl({"unplug", run.cameraName()}), 0);
    std::ofstream(run.dir() + "/empty.txt") << "";
    ASSERT_EQ(run.cameraControl({"scene", run.cameraName(), run.dir() + "/empty.txt"}), 0);
    const std::string none = " ofxZazuVive: No ZazuVive camera found.";
    ASSERT_TRUE(run.watchUntil(run.serviceSecondsNow() + 60, [&] {
        return countOf(run.errorLines(), none) > 0;
    })) << run.serviceLog();
    const auto pluggedIn = Clock::now();
    ASSERT_EQ(run.cameraControl({"plug", run.cameraName()}), 0);
    ASSERT_TRUE(run.watchUntil(run.serviceSeconds(pluggedIn) + 190, [&] {
        return run.presenceReports().size() >= 2;
    })) << run.serviceLog();
    run.watchFor(run.serviceSecondsNow() + 15);
    auto reports = run.presenceReports();
    ASSERT_EQ(reports.size(), 2u) << run.serviceLog();
    EXPECT_TRUE(body(reports[0])["presence"].get<bool>()) << "counted before the unplug";
    EXPECT_FALSE(body(reports[1])["presence"].get<bool>());
    EXPECT_EQ(body(reports[1])["number_of_people"], 0);
    EXPECT_GT(run.serviceSeconds(reports[1].arrived) - run.serviceSeconds(pluggedIn), 60);
    EXPECT_EQ(countOf(run.errorLines(), none), 1) << run.serviceLog();
    stopInOrder(run);
}

// The portal fails the empty report and is fixed a moment later: the release is sent again at
// the next tick and arrives; then nothing more while the room stays empty.
TEST_F(PresenceServiceTest, AFailedEmptyReportIsSentAgainUntilItArrives) {
    RunOptions options;
    options.scene = "";
    ServiceRun run(options);
    run.portal().queueBehaviour("presence", {{"status", 500}, {"body", "down"}});
    startService(run);
    ASSERT_TRUE(run.watchUntil(150, [&] { return run.presenceReports().size() >= 2; }))
        << run.serviceLog();
    run.watchFor(run.serviceSecondsNow() + 40);
    EXPECT_EQ(paths(run), (std::vector<std::string>{kTokenPath, kDevicesPath, kPresencePath,
                                                    kTokenPath, kPresencePath}));
    auto reports = run.presenceReports();
    for (const auto& r : reports) {
        EXPECT_FALSE(body(r)["presence"].get<bool>());
    }
    const ServiceTimes times = run.times();
    const auto posted = made(times, kPresencePath, 2);
    EXPECT_EQ(times.ticksBetween(posted[0], posted[1]), 1) << "the next tick, not a later period";
    EXPECT_EQ(countOf(run.errorLines(), " POST ERROR: 500 down"), 1) << run.serviceLog();
    stopInOrder(run);
}

// Threads of a running process, from /proc/<pid>/task.
int threadsOf(pid_t pid) {
    std::error_code ec;
    auto task = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
    return static_cast<int>(std::distance(task, std::filesystem::directory_iterator()));
}

// How often the library printed `text` on the service's standard output, which holds the lines
// once the service has ended.
size_t timesPrinted(ServiceRun& run, const std::string& text) {
    std::string out = ServiceRun::readFile(run.dir() + "/service.out");
    size_t times = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
        ++times;
    }
    return times;
}

// The camera's face read hangs for good once the service counts: one call is left blocked in the
// driver, and every later call on the camera fails at once, so the restarts of the ticks leave no
// more blocked threads behind, however many ticks pass.
TEST_F(PresenceServiceTest, ACameraCallThatHangsForGoodLeavesOneBlockedThread) {
    ServiceRun run;
    startService(run);
    // Counting as usual from the end of the start, which began it, for 20 s.
    ASSERT_TRUE(run.watchUntil(60, [&] { return run.times().frames() > 0; }));
    int before = 0;
    for (double end = run.serviceSecondsNow() + 20; run.serviceSecondsNow() < end;) {
        before = std::max(before, threadsOf(run.service().pid()));
        run.watchFor(run.serviceSecondsNow() + 2);
    }
    std::ofstream(run.dir() + "/hang.txt") << "hang read\n";
    ASSERT_EQ(run.cameraControl({"faults", run.cameraName(), run.dir() + "/hang.txt"}), 0);
    ASSERT_TRUE(run.watchUntil(run.serviceSecondsNow() + 60,
                               [&] { return run.hangingCameraCalls() == 1; }));
    int after = 0;
    while (run.serviceSecondsNow() < 200) {
        run.watchFor(run.serviceSecondsNow() + 2);
        after = std::max(after, threadsOf(run.service().pid()));
    }
    ASSERT_TRUE(run.service().running());
    EXPECT_LE(after, before + 1) << "counting, " << before << " threads";
    EXPECT_EQ(run.hangingCameraCalls(), 1);
    stopInOrder(run);
    EXPECT_EQ(timesPrinted(run, "KsProperty Timeout"), 1u)
        << "one call waited for its time-out, the others failed at once";
}

// The camera's face read fails from 25 s on and the shut-down of its media source hangs. The
// first restart leaves that shut-down blocked; while it is, the camera does not open, so the
// restarts of the twenty ticks that follow leave no more blocked threads behind, neither in the
// service nor in camera-sim (where a hung call holds a connection and its thread). Once the
// camera lets go, it opens again and counting resumes.
TEST_F(PresenceServiceTest, AHungShutDownCostsOneThreadAndCountingResumesOnceItReturns) {
    RunOptions options;
    // Twenty ticks in seconds of real time, in the sanitizer builds too.
    options.scale = std::max(options.scale, 8.0);
    options.faults = "fail read from 25\nhang shutdown\n";
    ServiceRun run(options);
    startService(run);
    // The fewest threads seen: the workers of a tick only ever add to the quiet count.
    struct Fewest {
        int service = INT_MAX;
        int camera = INT_MAX;
    };
    auto fewestUntil = [&](double seconds) {
        Fewest fewest;
        while (run.serviceSecondsNow() < seconds) {
            fewest.service = std::min(fewest.service, threadsOf(run.service().pid()));
            fewest.camera = std::min(fewest.camera, threadsOf(run.cameraPid()));
            run.watchFor(run.serviceSecondsNow() + 1);
        }
        return fewest;
    };
    // The early stretch begins once the first restart's shut-down hangs, its thread with it.
    // That restart follows the camera's 25th read, and the camera's reads are transfers in real
    // time: a loaded host runs them over any number of the sped-up clock's seconds, so the wait
    // is bounded in real time. The late stretch comes fourteen ticks after it, whenever it came.
    ASSERT_TRUE(run.watchUntil(seconds(60), [&] { return run.hangingCameraCalls() == 1; }));
    const double hung = run.serviceSecondsNow();
    const Fewest early = fewestUntil(hung + 30);
    run.watchFor(hung + 140);
    const Fewest late = fewestUntil(hung + 170);
    ASSERT_TRUE(run.service().running());
    EXPECT_LE(late.service, early.service) << "service threads";
    EXPECT_LE(late.camera, early.camera) << "camera-sim threads";
    EXPECT_EQ(run.hangingCameraCalls(), 1);

    const auto released = Clock::now();
    std::ofstream(run.dir() + "/no-faults.txt") << "";
    ASSERT_EQ(run.cameraControl({"faults", run.cameraName(), run.dir() + "/no-faults.txt"}), 0);
    ASSERT_EQ(run.cameraControl({"release"}), 0);
    // The camera is connected again at a tick after the release, once the library has listed
    // and opened it: transfers in real time.
    ASSERT_TRUE(run.watchUntil(seconds(60), [&] {
        auto lines = run.errorLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                   return line.rfind(" ofxZazuVive: Camera connected S/N: SIM", 0) == 0;
               }) == 2;
    })) << run.serviceLog();
    // The count is the room's again once the camera library's cycles have counted both faces
    // anew. Those cycles are transfers in real time too, and on a loaded host the first count
    // after the start can still be 0, which begins the occupied run again: a booking period more.
    // So this wait is for the report itself, bounded in real time.
    ASSERT_TRUE(run.watchUntil(seconds(60), [&] {
        auto reports = run.presenceReports();
        return !reports.empty() && body(reports.back())["number_of_people"] == 2;
    })) << run.serviceLog();
    EXPECT_GT(run.serviceSeconds(run.presenceReports().front().arrived),
              run.serviceSeconds(released));
    stopInOrder(run);
    EXPECT_EQ(timesPrinted(run, "shutdown timeout in 1000 ms"), 1u)
        << "one shut-down waited for its time-out; the camera was not opened again meanwhile";
}

// Without data.bin the service logs three lines and stops by itself, in order.
TEST_F(PresenceServiceTest, WithoutSettingsTheServiceStopsItself) {
    RunOptions options;
    options.writeSettings = false;
    ServiceRun run(options);
    startService(run);
    auto code = run.service().wait(seconds(20));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(run.errorLines(),
              (std::vector<std::string>{" SETTINGS NOT FOUND", " PLEASE RUN Pelorin",
                                        " SERVICE STOPPING"}));
    const auto& m = run.notify().messages();
    EXPECT_NE(std::find(m.begin(), m.end(), "STATUS=stopped"), m.end());
    EXPECT_EQ(std::find(m.begin(), m.end(), "STOPPING=1"), m.end());
    EXPECT_TRUE(run.requests().empty());
}

// A stop control while the portal holds the token request at start: the request ends at once,
// logs no failure, and the service stops in order within a few seconds.
TEST_F(PresenceServiceTest, AStopWhileThePortalHoldsARequestEndsItAtOnce) {
    ServiceRun run;
    run.portal().queueBehaviour("token", {{"delay", 600}});
    startService(run);
    ASSERT_TRUE(run.watchUntil(100, [&] { return !run.requests().empty(); }));
    auto stopSent = Clock::now();
    run.service().signal(SIGTERM);
    ASSERT_TRUE(run.notify().waitFor("STOPPING=1", seconds(5)));
    auto code = run.service().wait(seconds(5));
    ASSERT_TRUE(code.has_value()) << "the service did not stop";
    EXPECT_EQ(*code, 0) << ServiceRun::readFile(run.dir() + "/service.out");
    EXPECT_LT(Clock::now() - stopSent, seconds(5));
    EXPECT_TRUE(run.notify().waitFor("STATUS=stopped", seconds(1)));
    EXPECT_EQ(paths(run), (std::vector<std::string>{kTokenPath}));
    const auto ran = run.times().requests();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].error, "stopped") << "ended by the stop, not by a bound of its own";
    // The stop is no failure: only the camera's line is at error level.
    auto errors = run.errorLines();
    ASSERT_EQ(errors.size(), 1u) << run.serviceLog();
    EXPECT_EQ(errors[0].rfind(" ofxZazuVive: Camera connected S/N: ", 0), 0u) << errors[0];
}

// data.bin that is not a regular file (a FIFO would block the reader, /dev/zero never ends):
// one error line with the reason, and the service keeps running unconfigured: no portal request,
// no report, a stop in order.
struct SpecialSettingsCase {
    const char* name;
    void (*make)(const std::string& path);
    const char* logged;
};

void PrintTo(const SpecialSettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class SpecialSettingsFileTest : public PresenceServiceTest,
                                public testing::WithParamInterface<SpecialSettingsCase> {};

TEST_P(SpecialSettingsFileTest, IsOneErrorAndTheServiceRunsUnconfigured) {
    RunOptions options;
    options.writeSettings = false;
    ServiceRun run(options);
    GetParam().make(run.dir() + "/data/data.bin");
    startService(run);
    // Past the release period of a minute after the first tick, in the service's own time.
    ASSERT_TRUE(run.watchUntilOwnSeconds(90, 200)) << run.serviceLog();
    ASSERT_TRUE(run.service().running());
    auto errors = run.errorLines();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], GetParam().logged);
    // The tick still connects the camera; nothing else is logged.
    for (size_t i = 1; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].rfind(" ofxZazuVive: Camera connected S/N: ", 0), 0u) << errors[i];
    }
    EXPECT_TRUE(run.requests().empty());
    stopInOrder(run);
}

INSTANTIATE_TEST_SUITE_P(
    DataBin, SpecialSettingsFileTest,
    testing::Values(
        SpecialSettingsCase{"Fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); },
                            " ERROR LOADING data.bin: not a regular file"},
        SpecialSettingsCase{
            "LinkToDevZero",
            [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
            " ERROR LOADING data.bin: not a regular file"},
        SpecialSettingsCase{"Folder",
                            [](const std::string& p) { std::filesystem::create_directories(p); },
                            " ERROR LOADING data.bin: Is a directory"},
        // not a missing file, which would stop the service
        SpecialSettingsCase{
            "SymlinkLoop",
            [](const std::string& p) { std::filesystem::create_symlink("data.bin", p); },
            " ERROR LOADING data.bin: Too many levels of symbolic links"}),
    [](const testing::TestParamInfo<SpecialSettingsCase>& info) { return info.param.name; });

// Pause and shutdown are not accepted: nothing is reported, the service keeps running and
// reporting, and a stop afterwards is orderly.
TEST_F(PresenceServiceTest, PauseAndShutdownChangeNothing) {
    ServiceRun run;
    startService(run);
    size_t before = run.notify().messages().size();
    run.service().signal(SIGUSR1);
    run.service().signal(SIGUSR2);
    run.watchUntil(200, [&] { return !run.presenceReports().empty(); });
    EXPECT_EQ(run.notify().messages().size(), before);
    EXPECT_TRUE(run.service().running());
    EXPECT_EQ(run.presenceReports().size(), 1u);
    stopInOrder(run);
}

// From a shell (no service manager) the program returns the dispatcher's error 1063 at once;
// the exit status keeps its low byte.
TEST_F(PresenceServiceTest, StartedFromAShellItReturnsTheDispatcherError) {
    ServiceRun run;
    run.start(false);
    auto code = run.service().wait(seconds(5));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1063 & 0xff);
    EXPECT_TRUE(run.notify().messages().empty());
    EXPECT_TRUE(run.serviceLog().empty());
    EXPECT_TRUE(run.requests().empty());
}

// Both stand-in clocks start 67 s before the 32-bit millisecond counter wraps: the ticks, the
// camera's reports and the portal reports keep their periods across the wrap.
TEST_F(PresenceServiceTest, TheTickCounterWrapChangesNothing) {
    RunOptions options;
    options.clockOffsetMs = 4294900000;
    ServiceRun run(options);
    startService(run);
    ASSERT_TRUE(run.watchUntil(320, [&] { return run.presenceReports().size() >= 3; }))
        << run.serviceLog();
    auto reports = run.presenceReports();
    const ServiceTimes times = run.times();
    const auto posted = made(times, kPresencePath, reports.size());
    EXPECT_GT(run.ownSeconds(posted[0].startMs), 70);
    for (size_t i = 1; i < reports.size(); ++i) {
        expectNextPeriod(times, posted[i - 1], posted[i], "report " + std::to_string(i));
        EXPECT_TRUE(body(reports[i])["presence"].get<bool>());
    }
    stopInOrder(run);
}

}  // namespace
}  // namespace service_e2e
