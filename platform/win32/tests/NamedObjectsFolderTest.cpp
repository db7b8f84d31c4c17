// The folder of named objects and the files in it are used only when they are the program's own:
// anything else that stands at their paths is refused and left as it was.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "win32_test_controls.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// Handing a folder or file to this owner needs root, which is why only the cases marked otherUser
// use it.
constexpr uid_t kOtherUser = 65534;  // nobody
const wchar_t kName[] = L"Global\\MutexTest-foreign";
// The entry that the second test finds under the folder after CreateMutexW(kName); the refusal
// cases put foreign things at exactly this path.
const char kFile[] = "mutex-g-MutexTest-foreign";

// Every entry under `top`, links not followed: path, type, mode and owner.
std::string tree(const std::string& top) {
    // lstat reports a link's own mode and owner, not its target's, so a dangling link is listed
    // like any other entry. The mode is printed in octal, so a 0700 folder shows as 40700.
    // Comparing two of these strings catches any change of type, mode or owner, and any entry that
    // was added or removed.
    std::ostringstream out;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
        struct stat status {};
        lstat(entry.path().c_str(), &status);
        out << entry.path().string() << " " << std::oct << status.st_mode << std::dec << " "
            << status.st_uid << "\n";
    }
    return out.str();
}

// The iterator itself holds a descriptor while it counts. It does so on both counts, so equal
// results mean that the call in between left no descriptor open.
size_t openDescriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// A refused call must leave nothing under `top` mapped. The trailing slash keeps a sibling such as
// `top` followed by "x" from matching.
bool mapsAnythingIn(const std::string& top) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(top + "/") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// mkdir's mode is masked by the umask, so the exact bits, such as 0740 or the sticky 01777, are
// set afterwards by chmod. A gid of -1 leaves the group unchanged.
void makeFolder(const std::string& path, mode_t mode, uid_t owner = geteuid()) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

void makeFile(const std::string& path, mode_t mode, uid_t owner = geteuid()) {
    // O_EXCL fails if anything already stands at the path, so a case never reuses an entry by
    // accident. The mode is set by fchmod for the same umask reason as in makeFolder, and the 4096
    // bytes give the file a size.
    const int file = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, 4096), 0);
    ASSERT_EQ(fchmod(file, mode), 0);
    ASSERT_EQ(fchown(file, owner, static_cast<gid_t>(-1)), 0);
    close(file);
}

class NamedObjectsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the X's in place, which is why this is a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pelorin-foreign-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top_ = pattern;
        folder_ = top_ + "/objects";
        // folder_ itself is not made here. Each refusal case puts its own thing there, and the
        // second test first checks that a missing folder gets made.
        win32test::shareNamedObjectsThrough(folder_);
    }
    // remove_all removes links without following them, so a case's link to elsewhere never takes
    // its target with it.
    void TearDown() override { fs::remove_all(top_); }

    std::string top_;
    std::string folder_;
};

TEST_F(NamedObjectsFolderTest, WhatIsNotTheProgramsOwnIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* what;
        bool otherUser;  // needs root, to hand something to another user
        std::function<void(const std::string& top, const std::string& folder)> make;
    };
    // The leading slash lets `folder + file` form the path directly.
    const std::string file = std::string("/") + kFile;
    const Case cases[] = {
        {"a link in place of the folder", false,
         [](const std::string& top, const std::string& folder) {
             makeFolder(top + "/real", 0700);
             ASSERT_EQ(symlink((top + "/real").c_str(), folder.c_str()), 0);
         }},
        {"a link to nowhere in place of the folder", false,
         [](const std::string& top, const std::string& folder) {
             ASSERT_EQ(symlink((top + "/nowhere").c_str(), folder.c_str()), 0);
         }},
        {"a file in place of the folder", false,
         [](const std::string&, const std::string& folder) { makeFile(folder, 0600); }},
        {"a folder its group may read", false,
         [](const std::string&, const std::string& folder) { makeFolder(folder, 0740); }},
        {"a folder others may search", false,
         [](const std::string&, const std::string& folder) { makeFolder(folder, 0701); }},
        {"a folder open to all, as /tmp", false,
         [](const std::string&, const std::string& folder) { makeFolder(folder, 01777); }},
        {"a folder of another user", true,
         [](const std::string&, const std::string& folder) {
             makeFolder(folder, 0700, kOtherUser);
         }},
        {"a file of another user", true,
         [&](const std::string&, const std::string& folder) {
             makeFolder(folder, 0700);
             makeFile(folder + file, 0600, kOtherUser);
         }},
        {"a file others may read", false,
         [&](const std::string&, const std::string& folder) {
             makeFolder(folder, 0700);
             makeFile(folder + file, 0604);
         }},
        {"a file its group may write", false,
         [&](const std::string&, const std::string& folder) {
             makeFolder(folder, 0700);
             makeFile(folder + file, 0620);
         }},
        {"a link in place of the file", false,
         [&](const std::string&, const std::string& folder) {
             makeFolder(folder, 0700);
             makeFile(folder + "/elsewhere", 0600);
             ASSERT_EQ(symlink((folder + "/elsewhere").c_str(), (folder + file).c_str()), 0);
         }},
        {"a FIFO in place of the file", false,
         [&](const std::string&, const std::string& folder) {
             makeFolder(folder, 0700);
             ASSERT_EQ(mkfifo((folder + file).c_str(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without root, these cases could not hand anything to kOtherUser, so they are reported
        // and skipped instead of failed.
        if (c.otherUser && geteuid() != 0) {
            std::cout << "not root: skipped \"" << c.what << "\"\n";
            continue;
        }
        // Each case starts from nothing: the previous case's folder, link or file is removed,
        // along with the "real" target that the first case makes.
        fs::remove_all(folder_);
        fs::remove_all(top_ + "/real");
        c.make(top_, folder_);
        const std::string before = tree(top_);
        const size_t descriptors = openDescriptors();

        // Cleared first, so that ERROR_ACCESS_DENIED can only have come from this call.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateMutexW(nullptr, FALSE, kName), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        // The refusal must change no entry, keep no descriptor and leave no mapping.
        EXPECT_EQ(tree(top_), before);
        EXPECT_EQ(openDescriptors(), descriptors);
        EXPECT_FALSE(mapsAnythingIn(top_));
    }
}

// Its own folder and file, left by an earlier run, are used; a missing folder is made its own.
TEST_F(NamedObjectsFolderTest, TheProgramsOwnFolderAndFileAreUsed) {
    // false: no folder exists, and the call must make the folder 0700 and the file 0600. true: a
    // folder and file with exactly those modes already exist and must be accepted.
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "left by an earlier run" : "made now");
        fs::remove_all(folder_);
        if (earlier) {
            makeFolder(folder_, 0700);
            makeFile(folder_ + "/" + kFile, 0600);
        }
        // Created owned (TRUE), so that the ReleaseMutex below can succeed.
        HANDLE m = CreateMutexW(nullptr, TRUE, kName);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        struct stat status {};
        ASSERT_EQ(lstat(folder_.c_str(), &status), 0);
        // Compared whole, so an extra permission bit or a different type fails the test.
        EXPECT_EQ(status.st_mode, S_IFDIR | 0700);
        ASSERT_EQ(lstat((folder_ + "/" + kFile).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode, S_IFREG | 0600);
        EXPECT_TRUE(ReleaseMutex(m));
        EXPECT_TRUE(CloseHandle(m));
    }
}

}  // namespace
