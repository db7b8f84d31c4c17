// The camera-sim daemon shares one machine between processes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child_process.h"

namespace {

using childprocess::ChildProcess;

// Any successful stat counts, so a socket, a file or a folder is present alike.
bool exists(const std::string& path) {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0;
}

// Polls every 10 ms, up to 1000 times (about 10 s), then checks once more so that a path created
// during the last sleep is still seen.
bool waitFor(const std::string& path) {
    for (int i = 0; i < 1000 && !exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exists(path);
}

// Each test gets a fresh temporary folder holding the socket and the scene file, and TearDown
// removes it with all its contents.
class CameraSimDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array; dir then
        // copies the name it created.
        char pattern[] = "/tmp/camera-sim-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        socket = dir + "/camera-sim.sock";
        std::ofstream(dir + "/room.scene") << "2 stream busy\n";
        // The probes are pointed at this test's socket through PELORIN_CAMERA_SIM, and
        // WIN32_STANDIN_CLOCK is given no value for them.
        environment = {{"PELORIN_CAMERA_SIM", socket}, {"WIN32_STANDIN_CLOCK", std::nullopt}};
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs the simulator's ctl command against the same socket and returns its exit code: 0 for a
    // known camera or quit, nonzero for an unknown camera, as the test below checks.
    int control(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {CAMERA_SIM, "--socket", socket, "ctl"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess ctl(argv, childprocess::pipedOutput());
        return ctl.finish();
    }

    std::string dir, socket;
    std::map<std::string, std::optional<std::string>> environment;
};

TEST_F(CameraSimDaemonTest, TwoProcessesSeeTheSameCameraAndItsUnplug) {
    ChildProcess daemon({CAMERA_SIM, "--socket", socket, "--scene", dir + "/room.scene"},
                        childprocess::pipedOutput());
    // The probes start only after the daemon has created its socket file.
    ASSERT_TRUE(waitFor(socket));

    ChildProcess first({DEVICE_PROBE, "watch", dir + "/first.ready"},
                       childprocess::pipedOutput(environment));
    ChildProcess second({DEVICE_PROBE, "watch", dir + "/second.ready"},
                        childprocess::pipedOutput(environment));
    // Both ready files must appear before the list and the unplug, so the unplug comes after both
    // watchers have signalled they are watching.
    ASSERT_TRUE(waitFor(dir + "/first.ready"));
    ASSERT_TRUE(waitFor(dir + "/second.ready"));

    ChildProcess lister({DEVICE_PROBE, "list"}, childprocess::pipedOutput(environment));
    ASSERT_EQ(lister.finish(), 0);
    // The list output is matched in lower case and the removal notice below in upper case, so each
    // search string must follow the letter case the probe prints.
    EXPECT_NE(lister.output().find("source ZazuVive \\\\?\\usb#vid_2b93&pid_0002&mi_00#"),
              std::string::npos)
        << lister.output();
    EXPECT_NE(lister.output().find("sources 1\n"), std::string::npos);

    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // the scene's stream turns busy
    ChildProcess asker({DEVICE_PROBE, "stream"}, childprocess::pipedOutput(environment));
    ASSERT_EQ(asker.finish(), 0);
    EXPECT_EQ(asker.output(), "stream 2 loaded 1\n");

    EXPECT_EQ(control({"unplug", "cam0"}), 0);
    // Both watchers must end by themselves after the single unplug, each reporting the removal and
    // zero sources.
    for (ChildProcess* watcher : {&first, &second}) {
        ASSERT_EQ(watcher->finish(), 0) << watcher->output();
        EXPECT_NE(watcher->output().find("removed \\\\?\\USB#VID_2B93&PID_0002&MI_00#"),
                  std::string::npos)
            << watcher->output();
        EXPECT_NE(watcher->output().find("sources 0\n"), std::string::npos);
    }
    EXPECT_NE(control({"unplug", "cam9"}), 0);
    EXPECT_EQ(control({"quit"}), 0);
    EXPECT_EQ(daemon.finish(), 0);
    // After quit the daemon has removed its socket file.
    EXPECT_FALSE(exists(socket));
}

// The same result comes both with the variable naming a socket that no daemon created and with the
// variable removed: zero sources and exit code 0.
TEST_F(CameraSimDaemonTest, WithoutADaemonTheMachineHasNoCamera) {
    ChildProcess lister({DEVICE_PROBE, "list"}, childprocess::pipedOutput(environment));
    ASSERT_EQ(lister.finish(), 0);
    EXPECT_EQ(lister.output(), "sources 0\n");
    environment["PELORIN_CAMERA_SIM"] = std::nullopt;
    ChildProcess unset({DEVICE_PROBE, "list"}, childprocess::pipedOutput(environment));
    ASSERT_EQ(unset.finish(), 0);
    EXPECT_EQ(unset.output(), "sources 0\n");
}

// A bad scene makes the daemon exit with code 1 without ever creating its socket.
TEST_F(CameraSimDaemonTest, RefusesABadSceneWithItsLine) {
    std::ofstream(dir + "/bad.scene") << "person ann\n0 ann walk 1 2\n";
    ChildProcess daemon({CAMERA_SIM, "--socket", socket, "--scene", dir + "/bad.scene"},
                        childprocess::pipedOutput());
    EXPECT_EQ(daemon.finish(), 1);
    EXPECT_FALSE(exists(socket));
}

}  // namespace
