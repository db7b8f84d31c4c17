#pragma once
// The fixture of the presence service's whole-program tests (ServiceRun): the start and the
// orderly stop, and what the tests ask of the portal's record and of the service's own times.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PortalClient.h"
#include "ServiceRun.h"

namespace service_e2e {

inline const char* const kPresencePath = "/api/v1.0/accessories/presence/";
inline const char* const kTokenPath = "/api/token/";
inline const char* const kDevicesPath = "/api/v1.0/devices/";

class PresenceServiceTest : public testing::Test {
protected:
    // Starts the service and waits for READY=1.
    void startService(ServiceRun& run) {
        run.start();
        ASSERT_TRUE(run.notify().waitFor("READY=1", std::chrono::seconds(20)));
    }

    // Stops the service with the stop control and checks that it stopped in order. The portal
    // records a request before it answers, and the stop ends a transfer in progress: it waits
    // until the service has the answer to every request it began, so that the stop fails none.
    void stopInOrder(ServiceRun& run) {
        ASSERT_TRUE(run.waitForAnswers()) << "a request of the service did not end";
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

    // `to` came at the first tick after `from`'s at which the service's clock showed more than
    // `waitMs` past `sinceMs` (`strictly`), or at least that: the reading it was decided on did,
    // and no tick before it did. With ticks of 10 to 10.2 s that is the tick the wait names in
    // ticks; a loaded host stretches ticks, and a long request holds the loop, which the
    // service's own readings tell.
    static void expectFirstTickPast(const ServiceTimes& times, const KitRequest& from,
                                    const KitRequest& to, uint64_t sinceMs, uint64_t waitMs,
                                    bool strictly, const std::string& what) {
        auto ticks = times.ticksAfter(from, to);
        ASSERT_TRUE(ticks) << what << ": not at a tick of the service";
        const uint64_t due = sinceMs + waitMs;
        auto past = [&](uint64_t ms) { return strictly ? ms > due : ms >= due; };
        EXPECT_TRUE(past(to.decidedMs)) << what << ": decided at " << to.decidedMs << " ms, before "
                                        << due << " ms, at tick " << ticks->size();
        for (size_t i = 0; i + 1 < ticks->size(); ++i) {
            EXPECT_FALSE(past((*ticks)[i])) << what << ": tick " << i + 1 << " at " << (*ticks)[i]
                                            << " ms was past " << due << " ms already";
        }
    }

    // Four tries of a request the portal always refuses come at the next tick of the service,
    // then two and four ticks later: the waits, from each failure, are one, two and four ticks
    // less half a tick. `since` gives the time a try's failure counts from.
    template <typename Since>
    static void expectDoublingGaps(const ServiceTimes& times, const std::vector<KitRequest>& tries,
                                   Since since) {
        ASSERT_EQ(tries.size(), 4u);
        const uint64_t waits[] = {5000, 15000, 35000};
        for (size_t i = 0; i < 3; ++i) {
            expectFirstTickPast(times, tries[i], tries[i + 1], since(tries[i]), waits[i], false,
                                "try " + std::to_string(i + 2));
        }
    }

    // An occupied report comes at the first tick more than a booking period of a minute after
    // the one before, from the reading the one before was decided on.
    static void expectNextPeriod(const ServiceTimes& times, const KitRequest& before,
                                 const KitRequest& report, const std::string& what) {
        expectFirstTickPast(times, before, report, before.decidedMs, 60000, true, what);
    }

    // The requests to `path` the service has made, as its kit ran them; at least `n`.
    static std::vector<KitRequest> made(const ServiceTimes& times, const std::string& path,
                                        size_t n) {
        auto made = times.requestsTo(path);
        EXPECT_GE(made.size(), n) << path;
        made.resize(std::max(made.size(), n));
        return made;
    }

    // How many of them got an answer or failed, rather than being ended by the stop.
    static int notStopped(const std::vector<KitRequest>& requests) {
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
            return r.endMs && r.error != "stopped";
        }));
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

}  // namespace service_e2e
