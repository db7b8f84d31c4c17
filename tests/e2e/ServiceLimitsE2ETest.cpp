// The presence service's requests and logs bounded in time and size, and failures that say why:
// a portal that trickles, holds or floods its answers, a log at its bound, an untrusted
// certificate.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PresenceServiceTest.h"

namespace service_e2e {
namespace {

using std::chrono::seconds;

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
    EXPECT_EQ(countOf(run.errorLines(), " NO INTERNET CONNECTION: under 1 byte/s for 60 s"), 1)
        << run.serviceLog();
    auto stopSent = Clock::now();
    auto code = run.stop(seconds(5));
    ASSERT_TRUE(code.has_value()) << "the service did not stop";
    EXPECT_EQ(*code, 0) << ServiceRun::readFile(run.dir() + "/service.out");
    EXPECT_LT(Clock::now() - stopSent, seconds(5));
    // In the service's own time: the first request failed a minute after it began, the tick
    // after that asked again, and the stop, not a bound, ended that one.
    const auto ran = run.times().requests();
    ASSERT_EQ(ran.size(), 2u);
    ASSERT_TRUE(ran[0].endMs && ran[1].endMs);
    EXPECT_EQ(ran[0].error, "under 1 byte/s for 60 s");
    EXPECT_GE(*ran[0].endMs - ran[0].startMs, 60000u);
    EXPECT_GT(ran[1].startMs, *ran[0].endMs);
    EXPECT_EQ(ran[1].error, "stopped");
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
    const double asked = run.serviceSeconds(run.requests()[0].arrived);
    const std::string line = " NO INTERNET CONNECTION: not done within 5 min";
    ASSERT_TRUE(run.watchUntil(asked + 400, [&] { return countOf(run.errorLines(), line) == 1; }))
        << run.serviceLog();
    EXPECT_EQ(paths(run), (std::vector<std::string>{kTokenPath}));
    // Five minutes of the service's own clock from the request's start, which came before the
    // portal saw it.
    const auto ran = run.times().requests();
    ASSERT_EQ(ran.size(), 1u);
    ASSERT_TRUE(ran[0].endMs);
    EXPECT_EQ(ran[0].error, "not done within 5 min");
    EXPECT_GE(*ran[0].endMs - ran[0].startMs, 300000u);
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
    ASSERT_TRUE(run.waitForAnswers());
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
    // The list is parsed at the start, which is over when the first frame begins.
    ASSERT_TRUE(run.watchUntil(120, [&] { return run.times().frames() > 0; }));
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
