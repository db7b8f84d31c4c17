// The portal client against the local HTTPS portal, certificate and host-name checks on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "AppSettings.h"
#include "PortalClientFixture.h"
#include "TestData.h"
#include "ofAppNoWindow.h"
#include "ofAppRunner.h"
#include "ofKitTestControls.h"

using nlohmann::json;
using portal_test::PortalFixture;
using portal_test::PortalRequest;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

// Paths as the local portal records them, one per endpoint; kBearer is the Authorization value the
// tests expect once the test token is held.
const char* const kTokenPath = "/api/token/";
const char* const kDevicesPath = "/api/v1.0/devices/";
const char* const kPresencePath = "/api/v1.0/accessories/presence/";
const std::string kBearer = std::string("Bearer ") + portal_test::kToken;

// Sorted, so header sets compare without depending on the order in which the client sends them.
std::vector<std::string> headerNames(const PortalRequest& r) {
    std::vector<std::string> out;
    for (const auto& h : r.headers) {
        out.push_back(h.first);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Encodes the bytes of user, a colon and password; an empty user and password, and a two-byte
// UTF-8 character, go through the same way.
TEST(BasicAuthorization, IsBase64OfUserColonPassword) {
    EXPECT_EQ(basicAuthorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(basicAuthorization("", ""), "Basic Og==");
    EXPECT_EQ(basicAuthorization("ab", "c"), "Basic YWI6Yw==");
    EXPECT_EQ(basicAuthorization("test", "\xc2\xa3"), "Basic dGVzdDrCow==");
}

// One token request: a POST of the client-credentials form with Basic credentials and exactly five
// headers, with its send notice and its status line logged.
TEST_F(PortalClientTest, TokenRequestSendsBasicCredentialsAndKeepsTheToken) {
    EXPECT_TRUE(client().requestToken());
    EXPECT_EQ(client().accessToken, portal_test::kToken);
    EXPECT_TRUE(client().portalOk);
    EXPECT_FALSE(client().noInternet);

    auto requests = portal->requests();
    ASSERT_EQ(requests.size(), 1u);
    const PortalRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, kTokenPath);
    EXPECT_EQ(r.body, "grant_type=client_credentials");
    EXPECT_EQ(r.header("Authorization"),
              basicAuthorization(portal_test::kClientId, portal_test::kSecret));
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("Host"), PELORIN_PORTAL_HOST);
    EXPECT_THAT(headerNames(r),
                ElementsAre("Accept", "Authorization", "Content-Length", "Content-Type", "Host"));
    EXPECT_THAT(messages(), ElementsAre(Pair("notice ", " SENDING TOKEN REQUEST"),
                                        Pair("notice ", " STATUS: 200")));
}

// With notLogged the status line is left out and the send notice stays.
TEST_F(PortalClientTest, WizardTokenRequestWritesNoStatusLine) {
    EXPECT_TRUE(client(PortalClient::StatusLine::notLogged).requestToken());
    EXPECT_THAT(messages(), ElementsAre(Pair("notice ", " SENDING TOKEN REQUEST")));
}

// Each status from 200 to 299 succeeds and each from 300 up fails. Each case starts with portalOk
// set to the opposite and an old token, so both are seen to be written: success stores the test
// token, while failure clears it to empty and logs CREDENTIALS NOT AUTHORISED last. noInternet
// stays false, since a status came back.
TEST_F(PortalClientTest, TokenStatusDecidesSuccess) {
    struct Case {
        int status;
        bool ok;
    };
    for (const Case& c : {Case{200, true}, Case{201, true}, Case{299, true}, Case{300, false},
                          Case{400, false}, Case{401, false}, Case{500, false}}) {
        portal->setBehaviour("token", {{"status", c.status}});
        client().accessToken = "old";
        client().portalOk = !c.ok;
        EXPECT_EQ(client().requestToken(), c.ok) << c.status;
        EXPECT_EQ(client().portalOk, c.ok) << c.status;
        EXPECT_EQ(client().accessToken, c.ok ? portal_test::kToken : "") << c.status;
        EXPECT_FALSE(client().noInternet);
        auto logged = messages();
        ASSERT_FALSE(logged.empty());
        const Message expected = c.ok ? Message("notice ", " STATUS: " + std::to_string(c.status))
                                      : Message(" error ", " CREDENTIALS NOT AUTHORISED");
        EXPECT_EQ(logged.back(), expected);
    }
}

// A 128-character wrong secret is answered with 401, and the status line comes before the error.
TEST_F(PortalClientTest, WrongSecretIsNotAuthorised) {
    settings.secret = std::string(128, 'x');
    EXPECT_FALSE(client().requestToken());
    EXPECT_EQ(client().accessToken, "");
    EXPECT_FALSE(client().portalOk);
    EXPECT_THAT(messages(), ElementsAre(Pair("notice ", " SENDING TOKEN REQUEST"),
                                        Pair("notice ", " STATUS: 401"),
                                        Pair(" error ", " CREDENTIALS NOT AUTHORISED")));
}

// The token is taken by position, not by parsing: up to 30 bytes after the first 18, whatever
// those 18 hold. A body of exactly 18 bytes gives an empty token and still succeeds, while a
// shorter one fails. Text after the 30th byte is dropped, and a NUL byte is kept.
TEST_F(PortalClientTest, TokenIsTheThirtyBytesAtOffsetEighteen) {
    struct Case {
        std::string body;
        bool ok;
        std::string token;
    };
    const std::string head = "{\"access_token\": \"";  // 18 bytes
    const Case cases[] = {
        {head, true, ""},
        {head + "abcdefghijkl", true, "abcdefghijkl"},
        {head + "abcdefghijklmnopqrstuvwxyz0123\", \"x\": 1}", true,
         "abcdefghijklmnopqrstuvwxyz0123"},
        {std::string(18, 'x') + std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {head.substr(0, 17), false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        portal->setBehaviour("token", {{"body", c.body}});
        client().accessToken = "old";
        EXPECT_EQ(client().requestToken(), c.ok) << c.body;
        EXPECT_EQ(client().portalOk, c.ok);
        EXPECT_EQ(client().accessToken, c.token) << c.body;
    }
    auto logged = messages();
    ASSERT_FALSE(logged.empty());
    // The last case, the empty body, leaves the too-short error as the last line.
    EXPECT_THAT(logged.back(), Pair(" error ", " TOKEN RESPONSE TOO SHORT"));
}

// A connection closed without a reply, at once or after 0.3 s, sets noInternet, clears portalOk
// and the old token, and logs status -1.
TEST_F(PortalClientTest, NoResponseMeansNoInternet) {
    for (const json& behaviour : {json{{"close", true}}, json{{"delay", 0.3}, {"close", true}}}) {
        portal->setBehaviour("token", behaviour);
        client().accessToken = "old";
        EXPECT_FALSE(client().requestToken());
        EXPECT_TRUE(client().noInternet);
        EXPECT_FALSE(client().portalOk);
        EXPECT_EQ(client().accessToken, "");
    }
    EXPECT_THAT(messages().back(),
                Pair(" error ", " NO INTERNET CONNECTION: Empty reply from server"));
    EXPECT_THAT(messages()[1], Pair("notice ", " STATUS: -1"));

    // The flag is cleared by the next token request, and only by one.
    portal->setBehaviour("token", json::object());
    // A rooms request leaves noInternet set; here it goes out with the empty token and fails.
    EXPECT_FALSE(client().requestRooms());
    EXPECT_TRUE(client().noInternet);
    EXPECT_TRUE(client().requestToken());
    EXPECT_FALSE(client().noInternet);
}

TEST_F(PortalClientTest, PortalThatIsGoneMeansNoInternet) {
    // A connection that nothing accepts counts as no internet too, and the rooms request
    // afterwards fails the same way.
    portal.reset();  // nothing listens on its port any more
    EXPECT_FALSE(client().requestToken());
    EXPECT_TRUE(client().noInternet);
    EXPECT_FALSE(client().requestRooms());
    EXPECT_FALSE(client().portalOk);
}

TEST_F(PortalClientTest, CertificateNotSignedByATrustedAuthorityIsRefused) {
    // The client is pointed at the system bundle, which does not hold the fixture's issuer, so the
    // handshake fails before any request reaches the portal; TearDown sets the bundle back to
    // empty.
    ofkittest::setCABundle("/etc/ssl/certs/ca-certificates.crt");
    EXPECT_FALSE(client().requestToken());
    EXPECT_TRUE(client().noInternet);
    EXPECT_TRUE(portal->requests().empty());
    EXPECT_THAT(messages().back(),
                Pair(" error ",
                     " NO INTERNET CONNECTION: SSL certificate problem: unable to get "
                     "local issuer certificate"));
}

// A request that ends without a status logs its usual words and the transfer's reason: a
// refused redirect, a header the loader refused, a stall. Nothing of the request's headers or
// the redirect's target shows.
TEST_F(PortalClientTest, AFailureWithoutAStatusSaysWhyAndNoSecret) {
    // A plain-HTTP address on the fixture's control port: the redirect target the client must not
    // follow, and one of the strings that must not show in the log.
    const std::string plainLocation =
        "http://127.0.0.1:" + std::to_string(portal->controlPort()) + "/account";
    struct Case {
        const char* name;
        const char* endpoint;
        json behaviour;     // of the next request; null: the request never reaches the portal
        std::string token;  // the access token the report goes out with
        std::string logged;
        // How fast the kit clock runs: only the held report waits for the floor's minute, and
        // the others must not meet it while a loaded host is slow to connect.
        double clockScale = 1;
    };
    const std::string validToken = portal_test::kToken;
    const Case cases[] = {
        {"token redirected to plain HTTP",
         "token",
         {{"redirect", plainLocation}, {"redirect_status", 307}},
         "",
         " NO INTERNET CONNECTION: redirect refused: Protocol \"http\" not supported or disabled "
         "in libcurl"},
        {"report redirected to plain HTTP",
         "presence",
         {{"redirect", plainLocation}, {"redirect_status", 307}},
         validToken,
         " POST ERROR: -1 redirect refused: Protocol \"http\" not supported or disabled in "
         "libcurl"},
        // A token whose bytes hold a line break cannot go into a header.
        {"token with a line break", "presence", nullptr, "abc\r\nX-Injected: 1",
         " POST ERROR: -1 invalid request header"},
        // 5 s real on a clock sped up 200 times: the floor's minute passes first.
        {"report held",
         "presence",
         {{"delay", 5}},
         validToken,
         " POST ERROR: -1 under 1 byte/s for 60 s",
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log for each case, so errors[0] is that case's first error.
        ofLogToFile("test.log", false);
        if (!c.behaviour.is_null()) {
            portal->queueBehaviour(c.endpoint, c.behaviour);
        }
        // The scale goes back to 1 straight after the request, so the checks and the next case run
        // on the normal clock.
        ofkittest::setTimeScale(c.clockScale);
        if (std::string(c.endpoint) == "token") {
            EXPECT_FALSE(client().requestToken());
        } else {
            client().accessToken = c.token;
            client().postPresence(1);
        }
        ofkittest::setTimeScale(1);
        std::vector<std::string> errors;
        for (const auto& m : messages()) {
            if (m.first == " error ") {
                errors.push_back(m.second);
            }
        }
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], c.logged);
        std::string log = readBytes(path("test.log"));
        // The whole log is searched, not only its error lines: client id, secret, token, the
        // encoded credentials without their Basic prefix, the word Bearer, the injected header's
        // name and the redirect target.
        for (const std::string& secret :
             {std::string(portal_test::kClientId), std::string(portal_test::kSecret), validToken,
              basicAuthorization(portal_test::kClientId, portal_test::kSecret).substr(6),
              std::string("Bearer"), std::string("X-Injected"), plainLocation}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
        }
    }
}

// Every answer has a bound fitted to what its request can bring: past it a request fails as one
// without a response, with the size; of a failed report's answer only the logged part is read.
TEST_F(PortalClientTest, AnswersPastTheirBoundFailAsRequestsWithTheSize) {
    // withToken reopens the log, so the error lines collected below are only those of this test's
    // oversized answers.
    withToken();
    ASSERT_TRUE(client().requestRooms());
    const auto rooms = roomNames(client().rooms);
    // One byte over 512 KiB, the bound the rooms and token answers exceed here; huge is 62914560
    // bytes, the size the report errors state.
    const int overBound = 512 * 1024 + 1;
    const int huge = 60 * 1024 * 1024;

    portal->queueBehaviour("devices", {{"size", overBound}});
    EXPECT_FALSE(client().requestRooms());
    EXPECT_FALSE(client().portalOk);
    // The list from the successful read before stays.
    EXPECT_EQ(roomNames(client().rooms), rooms);

    portal->queueBehaviour("presence", {{"size", huge}});
    EXPECT_FALSE(client().postPresence(1));
    // With a status of 500, the answer's first 1000 bytes are logged with a note of the full size.
    portal->queueBehaviour("presence", {{"status", 500}, {"size", huge}});
    EXPECT_FALSE(client().postPresence(1));
    portal->queueBehaviour("token", {{"size", overBound}});
    EXPECT_FALSE(client().requestToken());
    // An oversized token answer is treated as no response: noInternet is set and the token is
    // empty.
    EXPECT_TRUE(client().noInternet);
    EXPECT_EQ(client().accessToken, "");

    std::vector<std::string> errors;
    for (const auto& m : messages()) {
        if (m.first == " error ") {
            errors.push_back(m.second);
        }
    }
    // Three errors for four failures: the oversized rooms answer fails without an error line, as
    // the other rooms failures do.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          " POST ERROR: -1 answer too large (62914560 bytes)",
                          " POST ERROR: 500 " + std::string(1000, 'x') +
                              " [cut after 1000 of 62914560 bytes]",
                          " NO INTERNET CONNECTION: answer too large (524289 bytes)"}));
}

TEST_F(PortalClientTest, SlowAnswerIsAwaited) {
    // A reply held back for 1.2 s is still waited for.
    portal->setBehaviour("token", {{"delay", 1.2}});
    EXPECT_TRUE(client().requestToken());
    EXPECT_EQ(client().accessToken, portal_test::kToken);
}

// Rooms come sorted by name, upper case before lower, with one room per name and the first email
// kept. A later answer merges into the list: Alpha and g1 stay, although the second answer lacks
// Alpha and brings g3.
TEST_F(PortalClientTest, RoomsAreReadWithTheBearerTokenSortedAndMerged) {
    withToken();
    portal->setRooms({{{"name", "Gamma"}, {"email", "g1@x"}},
                      {{"name", "Alpha"}, {"email", "a@x"}},
                      {{"name", "Gamma"}, {"email", "g2@x"}}});
    EXPECT_TRUE(client().requestRooms());
    EXPECT_TRUE(client().portalOk);
    EXPECT_EQ(roomNames(client().rooms), (std::vector<std::string>{"Alpha=a@x", "Gamma=g1@x"}));

    portal->setRooms({{{"name", "Beta"}, {"email", "b@x"}},
                      {{"name", "Gamma"}, {"email", "g3@x"}},
                      {{"name", "alpha"}, {"email", "lower@x"}}});
    EXPECT_TRUE(client().requestRooms());
    EXPECT_EQ(roomNames(client().rooms),
              (std::vector<std::string>{"Alpha=a@x", "Beta=b@x", "Gamma=g1@x", "alpha=lower@x"}));

    auto requests = portal->requests();
    // Three requests: the token request and two rooms requests, the first of them a GET with the
    // bearer token, no body and no Content-Type. The token's log lines are absent, since withToken
    // reopened the log.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, kDevicesPath);
    EXPECT_EQ(requests[1].header("Authorization"), kBearer);
    EXPECT_EQ(requests[1].body, "");
    EXPECT_FALSE(requests[1].hasHeader("Content-Type"));
    EXPECT_THAT(messages(), ElementsAre(Pair("notice ", " SENDING ROOMS REQUEST"),
                                        Pair("notice ", " SENDING ROOMS REQUEST")));
}

// Each unreadable answer fails, clears portalOk, keeps the earlier list and logs nothing but the
// send notices. These run from HTML to a room without an email, a wrong type, an error status and
// a closed connection.
TEST_F(PortalClientTest, RoomResponsesThatCannotBeReadFailSilentlyAndKeepTheList) {
    withToken();
    ASSERT_TRUE(client().requestRooms());
    const auto before = roomNames(client().rooms);
    const json behaviours[] = {
        {{"body", "<html>busy</html>"}},
        {{"body", "{\"count\": 2, \"results\": [{\"roomResources\": [{\"name\": \"N\"}]}]}"}},
        {{"json", {{"count", 1}, {"results", {{{"roomResources", "none"}}}}}}},
        {{"json", {{"count", "2"}}}},
        {{"status", 500}},
        {{"status", 404}, {"body", "{\"count\":0}"}},
        {{"close", true}},
    };
    for (const auto& b : behaviours) {
        portal->setBehaviour("devices", b);
        // Set again on each pass, so that each failure is seen to clear it.
        client().portalOk = true;
        EXPECT_FALSE(client().requestRooms()) << b;
        EXPECT_FALSE(client().portalOk) << b;
        EXPECT_EQ(roomNames(client().rooms), before) << b;
    }
    for (const auto& m : messages()) {
        EXPECT_THAT(m, Pair("notice ", " SENDING ROOMS REQUEST"));
    }
}

// A huge count, entries without rooms, a null entry, an empty list and null results are all read
// without failing. Since none of them brings a room, the list stays the two default rooms.
TEST_F(PortalClientTest, OddButReadableRoomResponsesSucceed) {
    withToken();
    const json behaviours[] = {
        {{"count", 1000000000000000000LL}},  // the two default rooms, a huge count
        {{"json",
          {{"count", 3}, {"results", {{{"id", 1}}, nullptr, {{"roomResources", json::array()}}}}}}},
        {{"json", {{"count", 0}, {"results", nullptr}}}},
    };
    for (const auto& b : behaviours) {
        portal->setBehaviour("devices", b);
        EXPECT_TRUE(client().requestRooms()) << b;
        EXPECT_TRUE(client().portalOk);
    }
    EXPECT_EQ(roomNames(client().rooms),
              (std::vector<std::string>{"Attic=attic@rooms.pelorin.test",
                                        "Harbour=harbour@rooms.pelorin.test"}));
}

TEST_F(PortalClientTest, RoomRequestWithoutTokenSendsAnEmptyBearer) {
    // Without a token, the header is Bearer followed by nothing, and the request fails.
    EXPECT_FALSE(client().requestRooms());
    auto requests = portal->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer ");
}

// A 302 on the rooms and a 307 on the report are followed to their moved paths with the bearer
// header, and the 307 keeps POST and the same body. Five requests: token, rooms, moved rooms,
// report, moved report.
TEST_F(PortalClientTest, RedirectsAreFollowedWithTheirHeaders) {
    withToken();
    portal->setBehaviour("devices", {{"redirect", true}, {"redirect_status", 302}});
    EXPECT_TRUE(client().requestRooms());
    EXPECT_EQ(client().rooms.size(), 2u);
    portal->setBehaviour("presence", {{"redirect", true}, {"redirect_status", 307}});
    client().postPresence(2);
    EXPECT_TRUE(client().portalOk);

    auto requests = portal->requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[2].path, std::string("/moved") + kDevicesPath);
    EXPECT_EQ(requests[2].header("Authorization"), kBearer);
    EXPECT_EQ(requests[4].path, std::string("/moved") + kPresencePath);
    EXPECT_EQ(requests[4].method, "POST");
    EXPECT_EQ(requests[4].body, requests[3].body);
}

// The room id's UTF-8 bytes go into the body unescaped. The JSON has no spaces and its keys in
// order, with presence false for 0 people and true for 3, and each body is logged after its send
// notice.
TEST_F(PortalClientTest, PresenceReportIsCompactSortedJsonWithExactHeaders) {
    withToken();
    settings.roomId = "s\xc3\xa4le@rooms.pelorin.test";
    client().postPresence(0);
    client().postPresence(3);
    EXPECT_TRUE(client().portalOk);

    const std::string empty =
        "{\"number_of_people\":0,\"presence\":false,\"room\":\"s\xc3\xa4le@rooms.pelorin.test\","
        "\"type\":\"generic\"}";
    const std::string occupied =
        "{\"number_of_people\":3,\"presence\":true,\"room\":\"s\xc3\xa4le@rooms.pelorin.test\","
        "\"type\":\"generic\"}";
    auto requests = portal->requests();
    ASSERT_EQ(requests.size(), 3u);
    for (size_t i : {1u, 2u}) {
        const PortalRequest& r = requests[i];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, kPresencePath);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("Authorization"), kBearer);
        EXPECT_THAT(headerNames(r), ElementsAre("Accept", "Authorization", "Content-Length",
                                                "Content-Type", "Host"));
    }
    EXPECT_EQ(requests[1].body, empty);
    EXPECT_EQ(requests[2].body, occupied);
    EXPECT_THAT(messages(), ElementsAre(Pair("notice ", " SENDING POST TRACKING REQUEST"),
                                        Pair("notice ", " " + empty),
                                        Pair("notice ", " SENDING POST TRACKING REQUEST"),
                                        Pair("notice ", " " + occupied)));
}

// A 500 logs POST ERROR with the answer's body and is followed by one token request, not by a
// second report. The log holds send, body, error, token send and status.
TEST_F(PortalClientTest, FailedReportLogsAndAsksForANewToken) {
    withToken();
    portal->queueBehaviour("presence", {{"status", 500}, {"body", "server on fire"}});
    client().postPresence(1);
    EXPECT_TRUE(client().portalOk);  // the token request afterwards succeeded
    EXPECT_EQ(client().accessToken, portal_test::kToken);
    auto logged = messages();
    ASSERT_EQ(logged.size(), 5u);
    EXPECT_THAT(logged[2], Pair(" error ", " POST ERROR: 500 server on fire"));
    EXPECT_THAT(logged[3], Pair("notice ", " SENDING TOKEN REQUEST"));

    auto requests = portal->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, kPresencePath);  // sent once, not again
    EXPECT_EQ(requests[2].path, kTokenPath);
}

// An answer of exactly 1000 bytes is logged whole; three bytes more and it is cut at 1000, with a
// note of the full size.
TEST_F(PortalClientTest, AFailedReportsLongAnswerIsLoggedCut) {
    withToken();
    const std::string thousand(1000, 'a');
    portal->queueBehaviour("presence", {{"status", 500}, {"body", thousand}});
    portal->queueBehaviour("presence", {{"status", 500}, {"body", thousand + "bcd"}});
    client().postPresence(1);
    client().postPresence(1);
    std::vector<std::string> errors;
    for (const auto& message : messages()) {
        if (message.first == " error ") {
            errors.push_back(message.second);
        }
    }
    EXPECT_EQ(errors, (std::vector<std::string>{
                          " POST ERROR: 500 " + thousand,
                          " POST ERROR: 500 " + thousand + " [cut after 1000 of 1003 bytes]"}));
}

// A report closed without a reply, then a token refused with 401, leaves the client with an empty
// token. The next report therefore goes with the empty bearer and is again followed by a token
// request: token, report, token, report, token.
TEST_F(PortalClientTest, RefusedTokenAfterAFailedReportLeadsToAnEmptyBearer) {
    withToken();
    portal->setBehaviour("presence", {{"close", true}});
    portal->setBehaviour("token", {{"status", 401}});
    client().postPresence(1);
    EXPECT_FALSE(client().portalOk);
    EXPECT_EQ(client().accessToken, "");
    EXPECT_THAT(messages()[2], Pair(" error ", " POST ERROR: -1 Empty reply from server"));

    portal->setBehaviour("presence", json::object());
    client().postPresence(0);
    auto requests = portal->requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[3].path, kPresencePath);
    EXPECT_EQ(requests[3].header("Authorization"), "Bearer ");
    EXPECT_EQ(requests[4].path, kTokenPath);
    EXPECT_FALSE(client().portalOk);
}

// The service's stop control ends the loop while the portal holds a request (a restart by the
// wizard can meet one): the request is not a failure, and no token request follows it.
TEST_F(PortalClientTest, ARequestTheStopEndsLogsNoFailureAndStartsNoOther) {
    struct Case {
        const char* endpoint;
        std::function<bool(PortalClient&)> request;
        std::vector<std::pair<std::string, std::string>> logged;
    };
    // For the report, the log holds its send notice and body and nothing after; for the token
    // request, its notice and status -1, but no error line.
    const Case cases[] = {
        {"presence",
         [](PortalClient& c) { return c.postPresence(1); },
         {{"notice ", " SENDING POST TRACKING REQUEST"},
          {"notice ",
           R"( {"number_of_people":1,"presence":true,"room":"harbour@rooms.pelorin.test",)"
           R"("type":"generic"})"}}},
        {"token",
         [](PortalClient& c) { return c.requestToken(); },
         {{"notice ", " SENDING TOKEN REQUEST"}, {"notice ", " STATUS: -1"}}},
    };
    withToken();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        ofLogToFile("test.log", false);
        // A 600 s delay keeps the request open until the stop comes.
        portal->queueBehaviour(c.endpoint, {{"delay", 600}});
        const size_t before = portal->requests().size();
        // The request runs in setup, inside ofRunApp, so that ofExit from another thread ends it
        // while it waits.
        struct App : ofBaseApp {
            App(PortalClient& client, const Case& c, bool& result)
                : client(client), c(c), result(result) {}
            void setup() override { result = c.request(client); }
            PortalClient& client;
            const Case& c;
            bool& result;
        };
        bool result = true;
        // A fresh windowless setup on each pass, since each pass runs the loop to its end.
        ofSetupOpenGL(std::make_shared<ofAppNoWindow>(), 400, 300, OF_WINDOW);
        // The stop comes once the portal holds the request.
        std::thread stopper([&] {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (portal->requests().size() == before && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ofExit(0);
        });
        EXPECT_EQ(ofRunApp(new App(client(), c, result)), 0);
        stopper.join();
        // The ended request returns false and clears portalOk, but does not set noInternet.
        EXPECT_FALSE(result);
        EXPECT_FALSE(client().portalOk);
        EXPECT_FALSE(client().noInternet);
        EXPECT_EQ(messages(), c.logged);
        auto requests = portal->requests();
        // Exactly one new request: the ended report starts no token request.
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().path,
                  c.endpoint == std::string("token") ? kTokenPath : kPresencePath);
    }
}

// The service's start as the two parts meet: settings read from data.bin, then a token and the
// rooms in the follow-up, with the credentials exactly as stored.
TEST_F(PortalClientTest, SettingsReadFromDataBinReachThePortal) {
    {
        // The wizard's settings are saved in their own scope, before the service reads them.
        AppSettings wizard(AppSettings::Program::wizard);
        // Copies only the SavedSettings part: the test's credentials and room.
        static_cast<SavedSettings&>(wizard) = settings;
        ASSERT_TRUE(wizard.saveSettings());
    }
    AppSettings service(AppSettings::Program::service);
    PortalClient portalClient(urlLoader, service, PortalClient::StatusLine::logged);
    bool roomsRead = false;
    // Registered before loadSettings, which runs it during the load, so roomsRead is already set
    // when loadSettings returns.
    service.setFollowUp([&] {
        if (portalClient.requestToken()) {
            roomsRead = portalClient.requestRooms();
        }
    });
    service.loadSettings();
    EXPECT_TRUE(service.configured);
    EXPECT_TRUE(roomsRead);
    EXPECT_EQ(portalClient.rooms.size(), 2u);
    auto requests = portal->requests();
    ASSERT_EQ(requests.size(), 2u);
    // The stored credentials come back byte for byte: the Basic header is exactly the one built
    // from the test's id and secret.
    EXPECT_EQ(requests[0].header("Authorization"),
              basicAuthorization(portal_test::kClientId, portal_test::kSecret));
    EXPECT_EQ(requests[1].header("Authorization"), kBearer);
}
