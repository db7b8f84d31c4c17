// A save that cannot finish (the process dies or the disk fills while data.bin is written)
// leaves the file as it was.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AppSettings.h"
#include "TestData.h"

namespace {

class SettingsSaveTest : public DataFolderTest {
protected:
    // Runs a save in a child process whose files may not grow past 4 KiB; the child's
    // wait status.
    int saveWithFullDisk(bool dieOnTheLimit) {
        pid_t pid = fork();
        if (pid == 0) {
            signal(SIGXFSZ, dieOnTheLimit ? SIG_DFL : SIG_IGN);
            rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            AppSettings writer(AppSettings::Program::wizard);
            writer.clientID = std::string(40, 'c');
            writer.secret = std::string(128, 's');
            writer.roomId = "new@rooms";
            writer.roomName = std::string(8000, 'r');  // more than the disk takes
            _exit(writer.saveSettings() ? 0 : 3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SettingsSaveTest, AProcessEndingMidWriteLeavesTheOldFile) {
    const std::string old = "the old settings, scrambled";
    writeBytes(path("data.bin"), old);
    int status = saveWithFullDisk(true);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(readBytes(path("data.bin")), old);
}

TEST_F(SettingsSaveTest, AFullDiskFailsTheSaveAndLeavesNothingBehind) {
    const std::string old = "the old settings, scrambled";
    writeBytes(path("data.bin"), old);
    int status = saveWithFullDisk(false);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(readBytes(path("data.bin")), old);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"data.bin", "test.log"}));
    auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" ERROR SAVING data.bin: File too large"), std::string::npos)
        << lines.back();
}

}  // namespace
