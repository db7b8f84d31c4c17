// The presence service as a whole: started the way a service manager starts it, with the
// simulated camera and the local HTTPS portal; the portal's recorded requests, service.log and
// the notify messages are what the tests look at. Times are seconds of the sped-up clocks.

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

#include "PortalClient.h"
#include "ServiceRun.h"

namespace service_e2e {
namespace {

using std::chrono::seconds;

const char* const kPresencePath = "/api/v1.0/accessories/presence/";
const char* const kTokenPath = "/api/token/";
const char* const kDevicesPath = "/api/v1.0/devices/";

class PresenceServiceTest : public testing::Test {
protected:
    // Starts the service and waits for READY=1.
    void startService(ServiceRun& run) {
        run.start();
        ASSERT_TRUE(run.notify().waitFor("READY=1", seconds(20)));
    }

    // Stops the service with the stop control and checks that it stopped in order. The portal
    // records a request before it answers, and the stop ends a transfer in progress: it waits for
    // the answer to the request last seen, so that the stop does not fail it.
    void stopInOrder(ServiceRun& run) {
        run.watchFor(run.serviceSecondsNow() + 5);
        auto code = run.stop();
        ASSERT_TRUE(code.has_value()) << "the service did not stop";
        // The service's own output holds the reason, a sanitizer's report included.
        EXPECT_EQ(*code, 0) << ServiceRun::readFile(run.dir() + "/service.out");
        const auto& m = run.notify().messages();
        auto stopping = std::find(m.begin(), m.end(), "STOPPING=1");
        auto stopped = std::find(m.begin(), m.end(), "STATUS=stopped");
        EXPECT_NE(stopping, m.end());
        EXPECT_NE(stopped, m.end());
        EXPECT_LT(stopping - m.begin(), stopped - m.begin());
    }

    // Four tries of a request the portal always refuses come at the next tick, then two and
    // four ticks later: ticks of 10 to about 10.2 s, as the portal sees them.
    static void expectDoublingGaps(ServiceRun& run, const std::vector<SeenRequest>& tries) {
        ASSERT_EQ(tries.size(), 4u);
        const double ticks[] = {1, 2, 4};
        for (size_t i = 0; i < 3; ++i) {
            double gap = run.serviceSeconds(tries[i + 1].seen) - run.serviceSeconds(tries[i].seen);
            EXPECT_GT(gap, ticks[i] * 10 - 5) << "try " << i + 1;
            EXPECT_LT(gap, ticks[i] * 10 + 5) << "try " << i + 1;
        }
    }

    static nlohmann::json body(const SeenRequest& r) {
        return nlohmann::json::parse(r.request.body);
    }

    static std::vector<std::string> paths(ServiceRun& run) {
        std::vector<std::string> out;
        for (const auto& r : run.requests()) {
            out.push_back(r.request.path);
        }
        return out;
    }

    static int countOf(const std::vector<std::string>& lines, const std::string& text) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }

    // Neither service.log nor the service's own output holds a credential, the token, a header
    // of the requests or `more` (a header value of the portal's answers, say).
    static void expectNoSecret(ServiceRun& run, const std::vector<std::string>& more = {}) {
        std::vector<std::string> secrets = {
            portal_test::kClientId,
            portal_test::kSecret,
            portal_test::kToken,
            basicAuthorization(portal_test::kClientId, portal_test::kSecret).substr(6),
            "Bearer",
            "Authorization"};
        secrets.insert(secrets.end(), more.begin(), more.end());
        for (const std::string& text :
             {run.serviceLog(), ServiceRun::readFile(run.dir() + "/service.out")}) {
            for (const std::string& secret : secrets) {
                EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
            }
        }
    }
};

// Two people present from the start: the first report more than a booking period after the
// first occupied tick, then one per period, each a full report with the portal's token.
TEST_F(PresenceServiceTest, OccupiedRoomIsReportedAfterTheBookingPeriodThenOncePerPeriod) {
    ServiceRun run;
    startService(run);
    ASSERT_TRUE(run.watchUntil(320, [&] { return run.presenceReports().size() >= 3; }));
    auto reports = run.presenceReports();
    // The first occupied tick is at 10 or 20 s; no report within a minute of it.
    EXPECT_GT(run.serviceSeconds(reports[0].seen), 70);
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
            double gap = run.serviceSeconds(r.seen) - run.serviceSeconds(reports[i - 1].seen);
            EXPECT_GT(gap, 59) << "report " << i;
            EXPECT_LT(gap, 85) << "report " << i;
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
    // Without the restart the report would come at about 80 s, with it after 130 s.
    EXPECT_GT(run.serviceSeconds(reports[0].seen), 125);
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
    EXPECT_GT(run.serviceSeconds(reports[0].seen), 70);
    EXPECT_TRUE(body(reports[1])["presence"].get<bool>());
    EXPECT_GE(body(reports[1])["number_of_people"], 1);
    EXPECT_GT(run.serviceSeconds(reports[1].seen), 220);
    EXPECT_FALSE(body(reports[2])["presence"].get<bool>());
    EXPECT_GT(run.serviceSeconds(reports[2].seen), 335);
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
    double retry = run.serviceSeconds(reports[1].seen) - run.serviceSeconds(reports[0].seen);
    EXPECT_LT(retry, 15) << "the next tick, not a later period";
    double next = run.serviceSeconds(reports[2].seen) - run.serviceSeconds(reports[1].seen);
    EXPECT_GT(next, 59);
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
    auto reports = run.presenceReports();
    ASSERT_GE(reports.size(), 4u);
    expectDoublingGaps(run, {reports.begin(), reports.begin() + 4});
    auto p = paths(run);
    std::vector<std::string> expected = {kTokenPath, kDevicesPath};
    for (int i = 0; i < 4; ++i) {
        expected.push_back(kPresencePath);
        expected.push_back(kTokenPath);
    }
    ASSERT_GE(p.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(p.begin(), p.begin() + expected.size()), expected);
    EXPECT_EQ(countOf(run.errorLines(), " POST ERROR: 404 no such room"),
              static_cast<int>(run.presenceReports().size()))
        << run.serviceLog();
    stopInOrder(run);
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
    const auto& requests = run.requests();
    expectDoublingGaps(run, {requests.begin() + 1, requests.begin() + 5});
    // Each try logs its line once its answer is in.
    stopInOrder(run);
    auto p = paths(run);
    EXPECT_EQ(p, std::vector<std::string>(p.size(), kTokenPath));
    EXPECT_EQ(countOf(run.errorLines(), " CREDENTIALS NOT AUTHORISED"), static_cast<int>(p.size()))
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
    const char* faults;  // the camera's fault script
    bool unplugged;      // unplugged at the start, plugged in at 40 s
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
    if (GetParam().unplugged) {
        run.watchFor(40);
        ASSERT_EQ(run.cameraControl({"plug", run.cameraName()}), 0);
    }
    ASSERT_TRUE(run.watchUntil(200, [&] { return !run.presenceReports().empty(); }))
        << run.serviceLog();
    auto reports = run.presenceReports();
    // Booked more than a minute after tracking began; no count of 0 was taken for the room.
    EXPECT_TRUE(body(reports[0])["presence"].get<bool>()) << reports[0].request.body;
    EXPECT_GT(run.serviceSeconds(reports[0].seen), 100);
    EXPECT_EQ(reports[0].request.header("Authorization"),
              std::string("Bearer ") + portal_test::kToken);
    auto errors = run.errorLines();
    EXPECT_EQ(countOf(errors, " ofxZazuVive: No ZazuVive camera found."), 1) << run.serviceLog();
    auto p = paths(run);
    EXPECT_EQ(std::count(p.begin(), p.end(), kTokenPath), 1);
    stopInOrder(run);
}

INSTANTIATE_TEST_SUITE_P(
    CameraAway, LateCameraTest,
    testing::Values(LateCameraCase{"PluggedInLate", "", true},
                    LateCameraCase{"StillLoading", "loading until 35\n", false}),
    [](const testing::TestParamInfo<LateCameraCase>& info) { return info.param.name; });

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

// Unplugged while two people are counted; they leave while it is away; plugged in again: the
// restart that failed while it was away is tried again, and the room is released. The count of
// two from before the unplug is never reported.
TEST_F(PresenceServiceTest, AfterAnUnplugTheCountOfBeforeIsNotReportedAndTheReleaseComes) {
    RunOptions options;
    options.scene =
        "person a sway 30\nperson b sway 30\n"
        "0 a enter 600 600\n0 b enter 1900 600\n"
        "60 a leave\n60 b leave\n";
    ServiceRun run(options);
    startService(run);
    run.watchFor(40);
    ASSERT_EQ(run.cameraControl({"unplug", run.cameraName()}), 0);
    run.watchFor(100);
    ASSERT_EQ(run.cameraControl({"plug", run.cameraName()}), 0);
    double pluggedIn = run.serviceSecondsNow();
    ASSERT_TRUE(run.watchUntil(290, [&] { return !run.presenceReports().empty(); }))
        << run.serviceLog();
    run.watchFor(run.serviceSecondsNow() + 15);
    auto reports = run.presenceReports();
    ASSERT_EQ(reports.size(), 1u) << run.serviceLog();
    EXPECT_FALSE(body(reports[0])["presence"].get<bool>());
    EXPECT_EQ(body(reports[0])["number_of_people"], 0);
    EXPECT_GT(run.serviceSeconds(reports[0].seen), pluggedIn + 60);
    EXPECT_EQ(countOf(run.errorLines(), " ofxZazuVive: No ZazuVive camera found."), 1)
        << run.serviceLog();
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
    double gap = run.serviceSeconds(reports[1].seen) - run.serviceSeconds(reports[0].seen);
    EXPECT_LT(gap, 15) << "the next tick, not a later period";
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

// The camera's face read hangs for good from 30 s on: one call is left blocked in the driver,
// and every later call on the camera fails at once, so the restarts of the ticks leave no more
// blocked threads behind, however many ticks pass.
TEST_F(PresenceServiceTest, ACameraCallThatHangsForGoodLeavesOneBlockedThread) {
    RunOptions options;
    options.faults = "hang read from 30\n";
    ServiceRun run(options);
    startService(run);
    int before = 0;
    while (run.serviceSecondsNow() < 28) {
        before = std::max(before, threadsOf(run.service().pid()));
        run.watchFor(run.serviceSecondsNow() + 2);
    }
    int after = 0;
    while (run.serviceSecondsNow() < 200) {
        run.watchFor(run.serviceSecondsNow() + 2);
        after = std::max(after, threadsOf(run.service().pid()));
    }
    ASSERT_TRUE(run.service().running());
    EXPECT_LE(after, before + 1) << "counting, " << before << " threads";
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
    // The early stretch begins once the first restart's shut-down hangs, its thread with it: a
    // loaded host runs that restart later than its tick.
    ASSERT_TRUE(run.watchUntil(120, [&] { return run.hangingCameraCalls() == 1; }));
    const Fewest early = fewestUntil(run.serviceSecondsNow() + 30);
    run.watchFor(240);
    const Fewest late = fewestUntil(270);
    ASSERT_TRUE(run.service().running());
    EXPECT_LE(late.service, early.service) << "service threads";
    EXPECT_LE(late.camera, early.camera) << "camera-sim threads";
    EXPECT_EQ(run.hangingCameraCalls(), 1);

    std::ofstream(run.dir() + "/no-faults.txt") << "";
    ASSERT_EQ(run.cameraControl({"faults", run.cameraName(), run.dir() + "/no-faults.txt"}), 0);
    ASSERT_EQ(run.cameraControl({"release"}), 0);
    const double released = run.serviceSecondsNow();
    ASSERT_TRUE(run.watchUntil(released + 150, [&] {
        auto reports = run.presenceReports();
        return !reports.empty() && body(reports.back())["number_of_people"] == 2;
    })) << run.serviceLog();
    EXPECT_GT(run.serviceSeconds(run.presenceReports().front().seen), released);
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
    run.watchFor(90);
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
    EXPECT_GT(run.serviceSeconds(reports[0].seen), 70);
    for (size_t i = 1; i < reports.size(); ++i) {
        double gap = run.serviceSeconds(reports[i].seen) - run.serviceSeconds(reports[i - 1].seen);
        EXPECT_GT(gap, 59) << "report " << i;
        EXPECT_LT(gap, 85) << "report " << i;
        EXPECT_TRUE(body(reports[i])["presence"].get<bool>());
    }
    stopInOrder(run);
}

// Requests and logs bounded in time and size, and failures that say why.

// The peak resident memory of a running process in KiB (VmHWM), or -1 when it cannot be read.
long peakResidentKiB(pid_t pid) {
    std::istringstream status(ServiceRun::readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// A peak read by peakResidentKiB stays under 64 MiB; only the plain build says so, since the
// sanitizers' own memory would hide the figure.
void expectUnder64MiB(long peakKiB) {
    ASSERT_GT(peakKiB, 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(peakKiB, 64 * 1024);
#endif
}

// The portal sends its answer to the token request a byte every 40 s: the request fails once a
// minute has passed under a byte a second, the next tick asks again, and a stop while that
// answer trickles too ends it at once.
TEST_F(PresenceServiceTest, ATricklingPortalHoldsNoRequest) {
    ServiceRun run;
    const nlohmann::json trickle = {{"trickle", 40 / run.scale()}};
    run.portal().queueBehaviour("token", trickle);
    run.portal().queueBehaviour("token", trickle);
    startService(run);
    ASSERT_TRUE(run.watchUntil(120, [&] { return run.requests().size() >= 2; }))
        << run.serviceLog();
    EXPECT_EQ(paths(run), (std::vector<std::string>{kTokenPath, kTokenPath}));
    EXPECT_GT(run.serviceSeconds(run.requests()[1].seen), 60);
    EXPECT_EQ(countOf(run.errorLines(), " NO INTERNET CONNECTION: under 1 byte/s for 60 s"), 1)
        << run.serviceLog();
    auto stopSent = Clock::now();
    auto code = run.stop(seconds(5));
    ASSERT_TRUE(code.has_value()) << "the service did not stop";
    EXPECT_EQ(*code, 0) << ServiceRun::readFile(run.dir() + "/service.out");
    EXPECT_LT(Clock::now() - stopSent, seconds(5));
}

// The portal sends the token answer slowly but above the floor, without end: the request ends
// after five minutes, with the reason in its line, and the service runs on.
TEST_F(PresenceServiceTest, NoRequestLastsPastFiveMinutes) {
    RunOptions options;
    // Five minutes in ten seconds; without a camera the sanitizer builds keep up at this speed.
    options.scale = 30;
    options.scene = std::nullopt;
    ServiceRun run(options);
    run.portal().queueBehaviour("token",
                                {{"trickle", 0.1}, {"trickle_bytes", 100}, {"size", 500 * 1000}});
    startService(run);
    // The five minutes run from the request, which the portal sees only once the service has
    // started and connected: at this speed a loaded host takes many seconds for that.
    ASSERT_TRUE(run.watchUntil(400, [&] { return !run.requests().empty(); }));
    const double asked = run.serviceSeconds(run.requests()[0].seen);
    const std::string line = " NO INTERNET CONNECTION: not done within 5 min";
    ASSERT_TRUE(run.watchUntil(asked + 400, [&] { return countOf(run.errorLines(), line) == 1; }))
        << run.serviceLog();
    EXPECT_GT(run.serviceSecondsNow(), 300);
    EXPECT_EQ(paths(run), (std::vector<std::string>{kTokenPath}));
    stopInOrder(run);
}

// The portal answers the room list with 40 MB and a report with a refusal of 60 MB: the room
// list is refused before it is read, of the refusal only the logged part is read, and the
// service's peak memory stays far from what the portal sent.
TEST_F(PresenceServiceTest, HugeAnswersAreNotHeld) {
    ServiceRun run;
    run.portal().queueBehaviour("devices", {{"size", 40 * 1024 * 1024}});
    run.portal().queueBehaviour("presence", {{"status", 500}, {"size", 60 * 1024 * 1024}});
    startService(run);
    ASSERT_TRUE(run.watchUntil(150, [&] {
        auto p = paths(run);
        return std::count(p.begin(), p.end(), kTokenPath) >= 2;  // the one after the failure
    })) << run.serviceLog();
    run.watchFor(run.serviceSecondsNow() + 5);
    long peakKiB = peakResidentKiB(run.service().pid());
    stopInOrder(run);
    std::vector<std::string> postErrors;
    for (const auto& line : run.errorLines()) {
        if (line.rfind(" POST ERROR: ", 0) == 0) {
            postErrors.push_back(line);
        }
    }
    EXPECT_EQ(postErrors, (std::vector<std::string>{" POST ERROR: 500 " + std::string(1000, 'x') +
                                                    " [cut after 1000 of 62914560 bytes]"}));
    EXPECT_LT(run.serviceLog().size(), 4096u);
    expectUnder64MiB(peakKiB);
}

// The room list that takes the most memory to parse for its size, just under its bound: empty
// entries, which take about 40 times their size. The service stays under 64 MiB with it.
TEST_F(PresenceServiceTest, TheCostliestRoomListWithinItsBoundStaysUnder64MiB) {
    std::string list = R"({"count":0,"results":[{})";
    while (list.size() < 512 * 1024 - 8) {
        list += ",{}";
    }
    list += "]}";
    ServiceRun run;
    run.portal().queueBehaviour("devices", {{"body", list}});
    startService(run);
    ASSERT_TRUE(run.watchUntil(60, [&] { return run.requests().size() >= 2; }));
    // Time enough to parse it many times over.
    run.watchFor(run.serviceSecondsNow() + 20);
    long peakKiB = peakResidentKiB(run.service().pid());
    stopInOrder(run);
    expectUnder64MiB(peakKiB);
}

// The portal refuses every report with a 5000-byte answer, so the service logs a long line each
// tick. With the test build's bound on service.log set low, the file makes way for a new one
// once, beside one older file; both are owner-only, and no line is lost or cut.
TEST_F(PresenceServiceTest, ServiceLogMakesWayForANewFileAtItsBound) {
    RunOptions options;
    options.scene = "";  // nobody: the empty report is sent again while it fails
    // Two lines of the refusal fit in a file, and the test stops before a second file fills.
    const size_t bound = 2500;
    options.environment = {{"OFKIT_TEST_LOG_BYTES", std::to_string(bound)}};
    ServiceRun run(options);
    run.portal().setBehaviour("presence", {{"status", 500}, {"size", 5000}});
    startService(run);
    ASSERT_TRUE(run.watchUntil(150, [&] { return run.presenceReports().size() >= 3; }))
        << run.serviceLog();
    run.portal().setBehaviour("presence", nlohmann::json::object());
    // The next report arrives; none follows it in this empty run.
    ASSERT_TRUE(run.watchUntil(run.serviceSecondsNow() + 60, [&] {
        return run.presenceReports().size() >= 4;
    })) << run.serviceLog();
    run.watchFor(run.serviceSecondsNow() + 25);
    stopInOrder(run);

    const std::string older = ServiceRun::readFile(run.dir() + "/data/service.log.1");
    const std::string current = run.serviceLog();
    EXPECT_LE(older.size(), bound);
    EXPECT_LE(current.size(), bound);
    std::vector<std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator(run.dir() + "/data")) {
        std::string name = entry.path().filename().string();
        if (name.rfind("service.log", 0) == 0) {
            logs.push_back(name);
            struct stat st {};
            ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
    }
    std::sort(logs.begin(), logs.end());
    EXPECT_EQ(logs, (std::vector<std::string>{"service.log", "service.log.1"}));

    const std::string refusal =
        " POST ERROR: 500 " + std::string(1000, 'x') + " [cut after 1000 of 5000 bytes]";
    int refusals = 0;
    std::istringstream lines(older + current);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line.rfind("--------------------------------------- ", 0) == 0) {
            continue;  // the opening of the first file
        }
        ASSERT_EQ(line.rfind("[ error ] ", 0), 0u) << line;
        std::string text = line.substr(10 + 23);
        if (text.rfind(" POST ERROR: ", 0) == 0) {
            EXPECT_EQ(text, refusal);
            ++refusals;
        }
    }
    EXPECT_EQ(current.back(), '\n');
    auto reports = run.presenceReports();
    EXPECT_EQ(refusals, static_cast<int>(reports.size()) - 1) << "every refused report's line";
}

// The service trusts another authority than the one that signed the portal's certificate: its
// lines name the certificate problem, not only a missing connection, and hold no secret.
TEST_F(PresenceServiceTest, AnUntrustedCertificateIsLoggedWithItsReason) {
    RunOptions options;
    options.environment = {{"OFKIT_TEST_CA_BUNDLE", "/etc/ssl/certs/ca-certificates.crt"}};
    ServiceRun run(options);
    startService(run);
    const std::string line =
        " NO INTERNET CONNECTION: SSL certificate problem: unable to get local issuer certificate";
    // At start, then at a tick that tries again.
    ASSERT_TRUE(run.watchUntil(60, [&] { return countOf(run.errorLines(), line) >= 2; }))
        << run.serviceLog();
    EXPECT_TRUE(run.requests().empty());
    stopInOrder(run);
    expectNoSecret(run);
}

}  // namespace
}  // namespace service_e2e
