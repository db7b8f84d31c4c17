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

namespace {

// A minimal HTTPS server: /echo answers with the request line, the headers (names in lower
// case) and the body; /redirect sends to /echo; /status/<n> answers n; /slow waits 3 s; /hold
// waits 60 s; /redirect-plain sends to /echo on the same server's plain-HTTP twin.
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
        if self.path == "/hold":
            time.sleep(60)
            return self.reply(200, b"held")
        if self.path.startswith("/status/"):
            code = int(self.path[8:])
            return self.reply(code, b"status %d" % code)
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
    childprocess::ChildOptions quiet;
    quiet.outputFile = "/dev/null";
    quiet.errorFile = "/dev/null";
    return childprocess::runToEnd(args, quiet) == 0;
}

class UrlLoaderTest : public ::testing::Test {
protected:
    // Made by the suite's first test, so that a failure shows as a failed test, not a skip.
    static bool startOnce() {
        if (dir == nullptr) {
            dir = new kittest::TempDir;
            started = makeCertificates() && startServer();
        }
        return started;
    }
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
        std::string route = "portal.pelorin.test:443:127.0.0.1:" + std::to_string(port) +
                            ",other.pelorin.test:443:127.0.0.1:" + std::to_string(port);
        setenv("OFKIT_TEST_CONNECT_TO", route.c_str(), 1);
        ofkittest::setCABundle(caPath());
    }
    void TearDown() override {
        ofkittest::setCABundle("");
        unsetenv("OFKIT_TEST_CONNECT_TO");
        unsetenv("OFKIT_TEST_CA_BUNDLE");
    }

    static std::string caPath() { return dir->file("ca.pem"); }

    static bool makeCertificates() {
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
        kittest::writeBytes(dir->file("server.py"), kServer);
        server = new childprocess::ChildProcess({"/usr/bin/python3", dir->file("server.py"),
                                                 dir->file("server.pem"), dir->file("server.key")},
                                                childprocess::pipedOutput());
        const std::string line = server->readLine(std::chrono::seconds(10));
        port = std::atoi(line.c_str());
        return port > 0;
    }

    static inline kittest::TempDir* dir = nullptr;
    static inline bool started = false;
    static inline childprocess::ChildProcess* server = nullptr;
    static inline int port = 0;

    ofURLFileLoader loader;
};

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

TEST_F(UrlLoaderTest, RefusedConnectionGivesMinusOneWithTheErrorAtOnce) {
    ofHttpRequest request("https://127.0.0.1:" + std::to_string(unusedPort()) + "/", "refused");
    auto start = std::chrono::steady_clock::now();
    ofHttpResponse response = loader.handleRequest(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(response.status, -1);
    EXPECT_FALSE(response.error.empty());
    EXPECT_EQ(response.data.size(), 0u);
}

TEST_F(UrlLoaderTest, CertificateOfAnUntrustedAuthorityIsRefused) {
    ofkittest::setCABundle("");
    ofHttpResponse response = loader.get("https://portal.pelorin.test/echo");
    EXPECT_EQ(response.status, -1);
    EXPECT_NE(response.error.find("certificate"), std::string::npos) << response.error;
    EXPECT_EQ(response.data.size(), 0u);
}

TEST_F(UrlLoaderTest, CertificateForAnotherHostNameIsRefused) {
    ofHttpResponse response = loader.get("https://other.pelorin.test/echo");
    EXPECT_EQ(response.status, -1);
    EXPECT_NE(response.error.find("other.pelorin.test"), std::string::npos) << response.error;
}

TEST_F(UrlLoaderTest, TrustedAuthorityFromTheControlOrTheEnvironmentGivesTheResponse) {
    for (bool fromEnvironment : {false, true}) {
        SCOPED_TRACE(fromEnvironment ? "environment" : "control");
        if (fromEnvironment) {
            ofkittest::setCABundle("");
            setenv("OFKIT_TEST_CA_BUNDLE", caPath().c_str(), 1);
        }
        ofHttpResponse response = ofLoadURL("https://portal.pelorin.test/echo");
        EXPECT_EQ(response.status, 200) << response.error;
        EXPECT_EQ(response.error, "");
        std::string body = response.data.getText();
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
        EXPECT_EQ(body.find("content-type:"), body.rfind("content-type:")) << body;
        for (const auto& [name, value] : c.headers) {
            std::string lower = name;
            for (char& ch : lower) {
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            EXPECT_NE(body.find("\n" + lower + ": " + value + "\n"), std::string::npos) << body;
        }
        EXPECT_EQ(body.substr(body.size() - request.body.size()), request.body);
    }
}

TEST_F(UrlLoaderTest, StatusIsTheHttpCodeAndRedirectsAreFollowed) {
    struct Case {
        const char* path;
        int status;
        const char* bodyStart;
    };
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
    request.timeoutSeconds = 1;
    auto start = std::chrono::steady_clock::now();
    ofHttpResponse response = loader.handleRequest(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(response.status, -1);
    EXPECT_FALSE(response.error.empty());
}

TEST_F(UrlLoaderTest, ARedirectFromHttpsToPlainHttpIsNotFollowed) {
    ofHttpResponse response = loader.get("https://portal.pelorin.test/redirect-plain");
    EXPECT_EQ(response.status, -1);
    EXPECT_NE(response.error.find("http"), std::string::npos) << response.error;
    EXPECT_EQ(response.data.size(), 0u);
}

TEST_F(UrlLoaderTest, ATransferWithoutAByteForAMinuteHasNoResponse) {
    ofkittest::setTimeScale(200);  // a minute of the kit clock in 0.3 s
    auto start = std::chrono::steady_clock::now();
    ofHttpResponse response = loader.get("https://portal.pelorin.test/hold");
    auto waited = std::chrono::steady_clock::now() - start;
    ofkittest::setTimeScale(1);
    EXPECT_EQ(response.status, -1);
    EXPECT_EQ(response.error, "no data for 60 s");
    EXPECT_LT(waited, std::chrono::seconds(10));
}

// The service's stop control asks the loop to end while setup waits for a portal that holds the
// request: the transfer ends at once, and so does the loop.
TEST_F(UrlLoaderTest, TheLoopsEndRequestEndsATransferInProgress) {
    struct App : ofBaseApp {
        explicit App(ofHttpResponse& response) : response(response) {}
        void setup() override { response = ofLoadURL("https://portal.pelorin.test/hold"); }
        ofHttpResponse& response;
    };
    ofHttpResponse response;
    ofSetupOpenGL(std::make_shared<ofAppNoWindow>(), 400, 300, OF_WINDOW);
    auto start = std::chrono::steady_clock::now();
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ofExit(0);
    });
    EXPECT_EQ(ofRunApp(new App(response)), 0);
    auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_EQ(response.status, -1);
    EXPECT_EQ(response.error, "stopped");
    EXPECT_LT(took, std::chrono::seconds(3));
    // The next loop and its requests are not stopped by the earlier end request.
    EXPECT_EQ(loader.get("https://portal.pelorin.test/status/200").status, 200);
}

TEST_F(UrlLoaderTest, AHeaderWithALineBreakIsNotSent) {
    ofHttpRequest request("https://portal.pelorin.test/echo", "injected");
    request.headers["Authorization"] = "Bearer abc\r\nX-Injected: 1";
    ofHttpResponse response = loader.handleRequest(request);
    EXPECT_EQ(response.status, -1);
    EXPECT_EQ(response.error, "invalid request header");
}

}  // namespace
