/*
 * Runs a URL loader against a local HTTPS server. The suite's first test creates a temporary
 * directory, builds a test CA and a server certificate with openssl, and starts the Python server
 * script, which prints the port it picked. Before each test, SetUp routes two host names on port
 * 443 to that port through an environment variable and trusts the generated CA through the test
 * control. Each test then calls ofURLFileLoader or ofLoadURL and checks the response's status,
 * error text, body, flags and timing. TearDown clears the route and both CA sources, and the suite
 * teardown stops the server.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "kit_test_support.h"
#include "ofAppNoWindow.h"
#include "ofAppRunner.h"
#include "ofKitTestControls.h"
#include "ofURLFileLoader.h"
#include "ofUtils.h"

namespace {

// A minimal HTTPS server: /echo answers with the request line, the headers (names in lower
// case) and the body; /redirect sends to /echo; /status/<n> answers n; /slow waits 3 s; /hold...
// prints "holding <path>" and waits 60 s; /redirect-plain sends to /echo on the same server's
// plain-HTTP twin;
// /trickle/<s>/<step>/<total> announces total bytes and sends step of them every s seconds;
// /big/<n> answers n bytes; /unsized/<status>/<n> answers n bytes without saying how many.
const char* const kServer = R"(
import http.server, ssl, sys, threading, time

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        if self.path == "/redirect":
            return self.reply(302, b"", [("Location", "/echo")])
        if self.path == "/redirect-plain":
            location = "http://127.0.0.1:%d/echo" % plain.server_address[1]
            return self.reply(302, b"", [("Location", location)])
        if self.path.startswith("/hold"):
            print("holding " + self.path, flush=True)
            time.sleep(60)
            return self.reply(200, b"held")
        if self.path.startswith("/status/"):
            code = int(self.path[8:])
            return self.reply(code, b"status %d" % code)
        if self.path.startswith("/trickle/"):
            seconds, step, total = self.path[9:].split("/")
            self.send_response(200)
            self.send_header("Content-Length", total)
            self.end_headers()
            try:
                for _ in range(0, int(total), int(step)):
                    time.sleep(float(seconds))
                    self.wfile.write(b"t" * int(step))
            except OSError:
                self.close_connection = True
            return
        if self.path.startswith("/big/"):
            return self.reply(200, b"b" * int(self.path[5:]))
        if self.path.startswith("/unsized/"):
            status, size = self.path[9:].split("/")
            self.send_response(int(status))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            return self.wfile.write(b"u" * int(size))
        if self.path == "/slow":
            time.sleep(3)
            return self.reply(200, b"slow")
        lines = [self.command + " " + self.path]
        lines += [name.lower() + ": " + value for name, value in self.headers.items()]
        self.reply(200, ("\n".join(lines) + "\n\n").encode() + body)

    do_GET = do_POST = handle_any

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
server.socket = context.wrap_socket(server.socket, server_side=True)
plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
plain.daemon_threads = True
threading.Thread(target=plain.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// Runs a program to its end with its output discarded; true when it succeeded.
bool run(const std::vector<std::string>& args) {
    // Both streams go to /dev/null, so only the exit result matters: true only when runToEnd
    // returns 0.
    childprocess::ChildOptions quiet;
    quiet.outputFile = "/dev/null";
    quiet.errorFile = "/dev/null";
    return childprocess::runToEnd(args, quiet) == 0;
}

class UrlLoaderTest : public ::testing::Test {
protected:
    // Made by the suite's first test, so that a failure shows as a failed test, not a skip.
    static bool startOnce() {
        // A non-null dir means a start was already tried. A failed start is not retried: every
        // later test reads the stored result and fails in SetUp.
        if (dir == nullptr) {
            dir = new kittest::TempDir;
            // The certificates must exist first, because the server loads server.pem and
            // server.key from the paths on its command line.
            started = makeCertificates() && startServer();
        }
        return started;
    }
    // SIGTERM and then waitForExit, so no server process outlives the suite. The temporary
    // directory goes only after the server is gone.
    static void TearDownTestSuite() {
        if (server != nullptr) {
            server->signal(SIGTERM);
            server->waitForExit();
            delete server;
            server = nullptr;
        }
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(startOnce()) << "the test certificates or the test server failed";
        // Both names lead to the same local port, but the server certificate names only the first.
        // The second name is used to reach a server whose certificate does not match it.
        std::string route = "portal.pelorin.test:443:127.0.0.1:" + std::to_string(port) +
                            ",other.pelorin.test:443:127.0.0.1:" + std::to_string(port);
        setenv("OFKIT_TEST_CONNECT_TO", route.c_str(), 1);
        // Every test starts by trusting the generated CA through the control. A test that needs no
        // trust empties it again.
        ofkittest::setCABundle(caPath());
    }
    void TearDown() override {
        // Empties the CA control and unsets the route and the CA variable, so one test's changes
        // do not carry into the next.
        ofkittest::setCABundle("");
        unsetenv("OFKIT_TEST_CONNECT_TO");
        unsetenv("OFKIT_TEST_CA_BUNDLE");
    }

    static std::string caPath() { return dir->file("ca.pem"); }

    // Builds a two-level chain: a self-signed P-256 CA valid for 2 days, then a server key and
    // signing request, then the server certificate signed by that CA with the extensions from
    // server.ext. The && chain stops at the first openssl run that fails.
    static bool makeCertificates() {
        // The subjectAltName lists one DNS name only, so a host name check passes for that name
        // and fails for any other.
        kittest::writeBytes(dir->file("server.ext"),
                            "subjectAltName=DNS:portal.pelorin.test\n"
                            "extendedKeyUsage=serverAuth\n");
        return run({"/usr/bin/openssl",
                    "req",
                    "-x509",
                    "-newkey",
                    "ec",
                    "-pkeyopt",
                    "ec_paramgen_curve:prime256v1",
                    "-nodes",
                    "-keyout",
                    dir->file("ca.key"),
                    "-out",
                    caPath(),
                    "-days",
                    "2",
                    "-subj",
                    "/CN=Kit Test CA",
                    "-addext",
                    "basicConstraints=critical,CA:TRUE",
                    "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"}) &&
               run({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir->file("server.key"),
                    "-out", dir->file("server.csr"), "-subj", "/CN=portal.pelorin.test"}) &&
               run({"/usr/bin/openssl", "x509", "-req", "-in", dir->file("server.csr"), "-CA",
                    caPath(), "-CAkey", dir->file("ca.key"), "-CAcreateserial", "-out",
                    dir->file("server.pem"), "-days", "2", "-extfile", dir->file("server.ext")});
    }

    static bool startServer() {
        // The server's first output line is the TLS port the OS chose, because the script binds
        // port 0. The output is piped so that line, and later "holding" lines, can be read here.
        kittest::writeBytes(dir->file("server.py"), kServer);
        server = new childprocess::ChildProcess({"/usr/bin/python3", dir->file("server.py"),
                                                 dir->file("server.pem"), dir->file("server.key")},
                                                childprocess::pipedOutput());
        // Waits up to 10 s for the line. atoi gives 0 for a line that is not a number, so port > 0
        // is the only sign of success.
        const std::string line = server->readLine(std::chrono::seconds(10));
        port = std::atoi(line.c_str());
        return port > 0;
    }

    // Suite-wide state shared by every test. Tests read the inline statics directly, and only
    // startOnce and TearDownTestSuite change them.
    static inline kittest::TempDir* dir = nullptr;
    static inline bool started = false;
    static inline childprocess::ChildProcess* server = nullptr;
    static inline int port = 0;

    // gtest builds a new fixture for each test, so each test has its own loader.
    ofURLFileLoader loader;
};

// Binds a loopback socket to port 0 so the kernel assigns a port, reads the number back and closes
// the socket. Nothing listens on that port afterwards, so connecting to it is refused.
int unusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The refusal must come back within 2 s with status -1, an error text, no stopped flag and no
// data.
TEST_F(UrlLoaderTest, RefusedConnectionGivesMinusOneWithTheErrorAtOnce) {
    ofHttpRequest request("https://127.0.0.1:" + std::to_string(unusedPort()) + "/", "refused");
    auto start = std::chrono::steady_clock::now();
    ofHttpResponse response = loader.handleRequest(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(response.status, -1);
    EXPECT_FALSE(response.error.empty());
    EXPECT_FALSE(response.stopped) << "no response, but not for a stop";
    EXPECT_EQ(response.data.size(), 0u);
}

TEST_F(UrlLoaderTest, CertificateOfAnUntrustedAuthorityIsRefused) {
    // Undoes SetUp's trust, so the server's CA is unknown and the error must mention the
    // certificate.
    ofkittest::setCABundle("");
    ofHttpResponse response = loader.get("https://portal.pelorin.test/echo");
    EXPECT_EQ(response.status, -1);
    EXPECT_NE(response.error.find("certificate"), std::string::npos) << response.error;
    EXPECT_EQ(response.data.size(), 0u);
}

TEST_F(UrlLoaderTest, CertificateForAnotherHostNameIsRefused) {
    // The second routed name reaches the same server, whose certificate names only the first, so
    // the error must name the host that was asked for.
    ofHttpResponse response = loader.get("https://other.pelorin.test/echo");
    EXPECT_EQ(response.status, -1);
    EXPECT_NE(response.error.find("other.pelorin.test"), std::string::npos) << response.error;
}

TEST_F(UrlLoaderTest, TrustedAuthorityFromTheControlOrTheEnvironmentGivesTheResponse) {
    for (bool fromEnvironment : {false, true}) {
        SCOPED_TRACE(fromEnvironment ? "environment" : "control");
        // The first pass relies on the control set in SetUp. The second empties the control and
        // gives the same CA through the environment variable, which TearDown unsets.
        if (fromEnvironment) {
            ofkittest::setCABundle("");
            setenv("OFKIT_TEST_CA_BUNDLE", caPath().c_str(), 1);
        }
        ofHttpResponse response = ofLoadURL("https://portal.pelorin.test/echo");
        EXPECT_EQ(response.status, 200) << response.error;
        EXPECT_EQ(response.error, "");
        std::string body = response.data.getText();
        // rfind with position 0 can only match at the start, so this checks that the body begins
        // with the text. The server lowercases header names, hence "host:".
        EXPECT_EQ(body.rfind("GET /echo\n", 0), 0u) << body;
        EXPECT_NE(body.find("\nhost: portal.pelorin.test\n"), std::string::npos) << body;
    }
}

TEST_F(UrlLoaderTest, PostSendsBodyHeadersAndTheRightContentType) {
    struct Case {
        std::string contentType;
        std::map<std::string, std::string> headers;
        std::string expectedType;
    };
    // The cases are: no contentType gives the form-urlencoded default; an explicit contentType is
    // used; a header named content-type overrides contentType even in lower case.
    const Case cases[] = {
        {"", {{"Authorization", "Basic YTpi"}}, "application/x-www-form-urlencoded"},
        {"application/json", {{"Accept", "application/json"}}, "application/json"},
        {"application/json", {{"content-type", "text/plain"}}, "text/plain"},
    };
    for (const Case& c : cases) {
        ofHttpRequest request("https://portal.pelorin.test/echo", "post");
        request.method = ofHttpRequest::POST;
        request.body = "grant_type=client_credentials";
        request.contentType = c.contentType;
        request.headers = c.headers;
        ofHttpResponse response = loader.handleRequest(request);
        ASSERT_EQ(response.status, 200) << response.error;
        std::string body = response.data.getText();
        EXPECT_EQ(body.rfind("POST /echo\n", 0), 0u) << body;
        EXPECT_NE(body.find("\ncontent-type: " + c.expectedType + "\n"), std::string::npos) << body;
        // The first and last matches are at the same place only when exactly one content-type line
        // was sent.
        EXPECT_EQ(body.find("content-type:"), body.rfind("content-type:")) << body;
        for (const auto& [name, value] : c.headers) {
            std::string lower = name;
            for (char& ch : lower) {
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            EXPECT_NE(body.find("\n" + lower + ": " + value + "\n"), std::string::npos) << body;
        }
        // /echo puts the request body last, after a blank line, so the body's final bytes must
        // equal what was sent.
        EXPECT_EQ(body.substr(body.size() - request.body.size()), request.body);
    }
}

TEST_F(UrlLoaderTest, StatusIsTheHttpCodeAndRedirectsAreFollowed) {
    struct Case {
        const char* path;
        int status;
        const char* bodyStart;
    };
    // Error codes and an unusual 299 are given as the status with an empty error, and /redirect is
    // followed to /echo, which answers 200.
    const Case cases[] = {
        {"/status/404", 404, "status 404"},
        {"/status/299", 299, "status 299"},
        {"/status/500", 500, "status 500"},
        {"/redirect", 200, "GET /echo\n"},
    };
    for (const Case& c : cases) {
        ofHttpResponse response = loader.get(std::string("https://portal.pelorin.test") + c.path);
        EXPECT_EQ(response.status, c.status) << c.path << " " << response.error;
        EXPECT_EQ(response.error, "");
        EXPECT_EQ(response.data.getText().rfind(c.bodyStart, 0), 0u) << response.data.getText();
    }
}

TEST_F(UrlLoaderTest, ATimeOutSetByTheRequestEndsASlowTransfer) {
    ofHttpRequest request("https://portal.pelorin.test/slow", "slow");
    // /slow waits 3 s before answering, so a 1 s limit must end the request well before 2.5 s.
    request.timeoutSeconds = 1;
    auto start = std::chrono::steady_clock::now();
    ofHttpResponse response = loader.handleRequest(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(response.status, -1);
    EXPECT_FALSE(response.error.empty());
}

TEST_F(UrlLoaderTest, ARedirectFromHttpsToPlainHttpIsNotFollowed) {
    // The server redirects to its plain-HTTP twin. The loader must not fetch it and must return
    // status -1 with no data.
    ofHttpResponse response = loader.get("https://portal.pelorin.test/redirect-plain");
    EXPECT_EQ(response.status, -1);
    EXPECT_EQ(response.error,
              "redirect refused: Protocol \"http\" not supported or disabled in libcurl");
    EXPECT_EQ(response.data.size(), 0u);
}

// The limits of a transfer run on the kit clock, sped up here: a minute of it in a fraction of a
// second. A transfer slower than a byte a second over a minute ends then, one that keeps above
// the floor runs on, and none lasts past five minutes.
TEST_F(UrlLoaderTest, SlowTransfersEndOnTheKitClock) {
    struct Case {
        const char* path;
        double scale;
        int status;
        const char* error;
        uint64_t atLeastMs;  // of the kit clock before the transfer ends
    };
    // At scale 200, /hold's 60 s kit limit takes 0.3 s real. In the second case a 0.2 s real step
    // is 40 s of kit time per byte. The third sends 100 bytes per 0.05 × 50 = 2.5 s kit time, 30
    // steps in all, so 75 s. The fourth sends 200 bytes per 3 s, and its 300 s kit limit passes
    // after 5 s real.
    const Case cases[] = {
        {"/hold", 200, -1, "under 1 byte/s for 60 s", 60000},
        // A byte every 40 s (0.2 s real).
        {"/trickle/0.2/1/1000", 200, -1, "under 1 byte/s for 60 s", 60000},
        // 100 bytes every 2.5 s for 75 s: slow, but above the floor all the way.
        {"/trickle/0.05/100/3000", 50, 200, "", 75000},
        // 200 bytes every 3 s, without end.
        {"/trickle/0.05/200/50000000", 60, -1, "not done within 5 min", 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The scale changes before both clocks are read and goes back to 1 before the checks, so
        // each case and the next test start from normal speed.
        ofkittest::setTimeScale(c.scale);
        auto start = std::chrono::steady_clock::now();
        uint64_t kitStart = ofGetElapsedTimeMillis();
        ofHttpResponse response = loader.get(std::string("https://portal.pelorin.test") + c.path);
        uint64_t kitTook = ofGetElapsedTimeMillis() - kitStart;
        auto waited = std::chrono::steady_clock::now() - start;
        ofkittest::setTimeScale(1);
        EXPECT_EQ(response.status, c.status) << response.error;
        EXPECT_EQ(response.error, c.error);
        // Kit time must reach the case's limit while real time stays under 30 s, which holds only
        // if the speed-up applied to the transfer.
        EXPECT_GE(kitTook, c.atLeastMs);
        EXPECT_LT(waited, std::chrono::seconds(30));
    }
}

// What a peer can make the program hold is the request's to say: a success answer past
// maxBodyBytes fails (refused before it is read when it says its length); of any other answer
// only maxErrorBodyBytes are read.
TEST_F(UrlLoaderTest, AnswerBodiesAreBoundedByTheRequest) {
    struct Case {
        const char* path;
        size_t maxBody;
        size_t maxErrorBody;
        int status;
        std::string body;
        bool cut;
        int64_t fullBody;
        const char* error;
    };
    // The 10-byte error body "status 500" with a limit of 4 gives "stat": bodyCut is set and
    // fullBodyBytes is 10, taken from Content-Length. A limit of 10 keeps it whole and reports -1.
    // Unsized answers are cut the same way, but their full size stays -1. maxErrorBodyBytes of 0
    // in the 200 cases shows that it does not bound success answers.
    const Case cases[] = {
        {"/big/100", 100, 0, 200, std::string(100, 'b'), false, -1, ""},
        {"/big/101", 100, 1000, -1, "", false, -1, "answer too large (101 bytes)"},
        {"/unsized/200/101", 100, 1000, -1, "", false, -1, "answer too large (over 100 bytes)"},
        {"/unsized/200/100", 100, 0, 200, std::string(100, 'u'), false, -1, ""},
        {"/status/500", 0, 4, 500, "stat", true, 10, ""},
        {"/status/500", 0, 10, 500, "status 500", false, -1, ""},
        {"/status/404", 0, 0, 404, "", true, 10, ""},
        {"/unsized/503/10", 0, 4, 503, "uuuu", true, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.maxBody) + "/" +
                     std::to_string(c.maxErrorBody));
        ofHttpRequest request(std::string("https://portal.pelorin.test") + c.path, "bounded");
        request.maxBodyBytes = c.maxBody;
        request.maxErrorBodyBytes = c.maxErrorBody;
        ofHttpResponse response = loader.handleRequest(request);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.error, c.error);
        EXPECT_EQ(response.data.getText(), c.body);
        EXPECT_EQ(response.bodyCut, c.cut);
        EXPECT_EQ(response.fullBodyBytes, c.fullBody);
    }
}

// The service's stop control asks the loop to end while setup waits for a portal that holds the
// request: the transfer ends at once, and so does the loop.
TEST_F(UrlLoaderTest, TheLoopsEndRequestEndsATransferInProgress) {
    // setup blocks in ofLoadURL on a held path while the loop is running. The response is held by
    // reference so the test can read it after ofRunApp returns.
    struct App : ofBaseApp {
        explicit App(ofHttpResponse& response) : response(response) {}
        void setup() override { response = ofLoadURL("https://portal.pelorin.test/hold/loop-end"); }
        ofHttpResponse& response;
    };
    ofHttpResponse response;
    // A windowless app, so the loop runs with no display.
    ofSetupOpenGL(std::make_shared<ofAppNoWindow>(), 400, 300, OF_WINDOW);
    auto start = std::chrono::steady_clock::now();
    bool held = false;
    // The thread waits until the server reports holding this exact path, then calls ofExit(0). The
    // transfer is therefore certainly in progress when the end request comes.
    std::thread stopper([&held] {
        // Once the server holds the request; lines of earlier holds may come first.
        for (std::string line = "-"; !held && !line.empty();) {
            line = server->readLine(std::chrono::seconds(10));
            held = line == "holding /hold/loop-end";
        }
        ofExit(0);
    });
    // ofRunApp must return the 0 that the stopper passed to ofExit.
    EXPECT_EQ(ofRunApp(new App(response)), 0);
    auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_TRUE(held) << "the server never held the request";
    EXPECT_EQ(response.status, -1);
    EXPECT_EQ(response.error, "stopped");
    EXPECT_TRUE(response.stopped);
    // The server would hold for 60 s, so ending within 3 s shows the transfer was cut off, not
    // completed.
    EXPECT_LT(took, std::chrono::seconds(3));
    // The next loop and its requests are not stopped by the earlier end request.
    ofHttpResponse next = loader.get("https://portal.pelorin.test/status/200");
    EXPECT_EQ(next.status, 200);
    EXPECT_FALSE(next.stopped);
}

TEST_F(UrlLoaderTest, AHeaderWithALineBreakIsNotSent) {
    ofHttpRequest request("https://portal.pelorin.test/echo", "injected");
    // The CR LF in the value would start a second header line. The loader must refuse the whole
    // request with status -1 and not send it.
    request.headers["Authorization"] = "Bearer abc\r\nX-Injected: 1";
    ofHttpResponse response = loader.handleRequest(request);
    EXPECT_EQ(response.status, -1);
    EXPECT_EQ(response.error, "invalid request header");
}

}  // namespace
