/*
 * These tests check ofLaunchBrowser by setting OFKIT_BROWSER to a shell script, so each launch
 * runs that script instead of a real opener. The script records its argument count and arguments,
 * NUL-separated, and renames the record into place when it is whole. SetUp also sends the log to
 * browser.log and moves the working folder into the temp folder. Tests launch links, then poll
 * records() until enough runs have finished. They compare the arguments of each run and count the
 * refusal lines in the log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit_test_support.h"
#include "ofLog.h"
#include "ofUtils.h"

namespace {

// The opener stand-in writes its arguments, NUL-separated, to one record file per run.
const char* const kRecorder =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")/records\n"
    "printf '%s\\0' \"$#\" \"$@\" > \"$dir/run.$$.tmp\" && mv \"$dir/run.$$.tmp\" "
    "\"$dir/run.$$\"\n";

class LaunchBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(dir.file("records"));
        kittest::writeBytes(dir.file("opener.sh"), kRecorder);
        chmod(dir.file("opener.sh").c_str(), 0700);
        // The third argument, 1, overwrites any OFKIT_BROWSER already set.
        setenv("OFKIT_BROWSER", dir.file("opener.sh").c_str(), 1);
        ofSetDataPathRoot(dir.path);
        ofSetLogLevel(OF_LOG_ERROR);
        // log() reads this file from dir, so it must land under the data root set just above.
        ofLogToFile("browser.log");
        char cwd[4096];
        // The old working folder is kept for TearDown, with "/" used if getcwd fails.
        previousDir = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
        // Working inside the temp folder means any folder a shell made from a link would appear
        // where the test looks for "pwned".
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override {
        ofLogToConsole();
        ofSetLogLevel(OF_LOG_NOTICE);
        unsetenv("OFKIT_BROWSER");
        EXPECT_EQ(chdir(previousDir.c_str()), 0);
    }

    // Each finished run's arguments after the count, with the count checked.
    std::vector<std::vector<std::string>> records() {
        std::vector<std::vector<std::string>> runs;
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("records"))) {
            // A .tmp file is a run still writing its record, so it is skipped until it is renamed.
            if (entry.path().extension() == ".tmp") {
                continue;
            }
            std::string bytes = kittest::readBytes(entry.path().string());
            std::vector<std::string> fields;
            size_t start = 0;
            for (size_t nul; (nul = bytes.find('\0', start)) != std::string::npos;
                 start = nul + 1) {
                fields.push_back(bytes.substr(start, nul - start));
            }
            EXPECT_FALSE(fields.empty());
            if (!fields.empty()) {
                // The first field is the script's argument count. It must equal the number of
                // fields after it, which shows that no argument was split or merged.
                EXPECT_EQ(fields[0], std::to_string(fields.size() - 1));
                runs.emplace_back(fields.begin() + 1, fields.end());
            }
        }
        return runs;
    }

    bool waitForRuns(size_t count) {
        // This rereads the folder every 5 ms for up to 10 seconds.
        return kittest::waitFor([&] { return records().size() >= count; });
    }

    std::string log() { return kittest::readBytes(dir.file("browser.log")); }

    kittest::TempDir dir;
    std::string previousDir;
};

TEST_F(LaunchBrowserTest, OpensHttpHttpsAndMailtoLinksAsOneArgument) {
    const std::vector<std::string> links = {
        "http://example.test/",
        "https://portal.pelorin.test/settings/integrations/",
        "mailto:support@pelorin.test",
        "HTTPS://EXAMPLE.TEST/Upper?q=1#part",
        // Shell syntax inside a valid link stays text: no shell ever sees it.
        "https://example.test/a;mkdir$IFS'pwned'&x=$(id)",
    };
    for (const auto& link : links) {
        ofLaunchBrowser(link);
    }
    ASSERT_TRUE(waitForRuns(links.size()));
    std::vector<std::string> opened;
    for (const auto& run : records()) {
        // Each link must reach the opener as exactly one argument.
        ASSERT_EQ(run.size(), 1u);
        opened.push_back(run[0]);
    }
    // Both lists are sorted because records are read in folder order, not in launch order.
    std::sort(opened.begin(), opened.end());
    std::vector<std::string> expected = links;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected);
    // A shell reading this link would have run mkdir and made this folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
    // Accepted links must log nothing.
    EXPECT_EQ(log().find("ofLaunchBrowser"), std::string::npos) << log();
}

TEST_F(LaunchBrowserTest, RefusesOtherLinksAndStartsNothing) {
    const std::vector<std::string> refused = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://example.test/file",
        "not a link",
        "",
        "https://",
        "http:///no-host",
        "mailto:",
        "https://example.test/with space",
        "https://example.test/\nsecond-line",
        "-https://example.test/",
        "https://example.test/`id`",
    };
    for (const auto& link : refused) {
        ofLaunchBrowser(link);
    }
    // A valid link launched last gives the wait something to find. A single record then shows that
    // no refused link started the opener.
    ofLaunchBrowser("https://example.test/after");
    ASSERT_TRUE(waitForRuns(1));
    auto runs = records();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], std::vector<std::string>{"https://example.test/after"});

    std::string text = log();
    size_t refusals = 0;
    for (size_t at = 0;
         (at = text.find("[ error ] ofLaunchBrowser: refused \"", at)) != std::string::npos; ++at) {
        ++refusals;
    }
    EXPECT_EQ(refusals, refused.size()) << text;
    // The newline is written in the log as \x0A, so each refusal stays on one line.
    EXPECT_NE(text.find("refused \"https://example.test/\\x0Asecond-line\""), std::string::npos)
        << text;
}

TEST_F(LaunchBrowserTest, EncodesTheQueryWhenAsked) {
    // With true, only the space in the query is encoded as %20; & and = are kept.
    ofLaunchBrowser("https://example.test/search?q=two words&lang=en", true);
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(records()[0],
              std::vector<std::string>{"https://example.test/search?q=two%20words&lang=en"});
}

TEST_F(LaunchBrowserTest, AnOpenerThatCannotStartIsLogged) {
    setenv("OFKIT_BROWSER", dir.file("no-such-opener").c_str(), 1);
    ofLaunchBrowser("https://example.test/");
    // The log is read right after the call, so the failure must already be written when
    // ofLaunchBrowser returns.
    EXPECT_NE(log().find("[ error ] ofLaunchBrowser: cannot start "), std::string::npos) << log();
}

}  // namespace
