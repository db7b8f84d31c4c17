/*
 * Tests the kit's file helpers in a temporary folder that SetUp makes the data root. Text-mode
 * writes turn each "\n" into "\r\n" and reads turn only "\r\n" back, so text survives byte for
 * byte; binary mode copies bytes. Further cases cover replacing content while keeping access
 * rights, missing files and unwritable paths, data-path resolution, the executable's folder,
 * existence checks and path joining.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kit_test_support.h"
#include "ofFileUtils.h"
#include "ofUtils.h"

namespace {

class FileUtilsTest : public ::testing::Test {
protected:
    // Each test gets its own TempDir as root, so relative names land in it.
    void SetUp() override { ofSetDataPathRoot(dir.path); }
    kittest::TempDir dir;
};

TEST_F(FileUtilsTest, TextModeWritesCrLfAndReadsBackByteForByte) {
    struct Case {
        std::string text;
        std::string stored;
    };
    // "\r\n" is stored as "\r\r\n": only the LF grows, and reading turns the last "\r\n" back into
    // "\n"; 0x1A is an ordinary byte, and the NUL case needs the explicit lengths.
    const Case cases[] = {
        {"", ""},
        {"\n", "\r\n"},
        {"\r\n", "\r\r\n"},
        {"\r", "\r"},
        {"\x1A", "\x1A"},
        {"a\x1A\nb", "a\x1A\r\nb"},
        {"\n\n", "\r\n\r\n"},
        {"a\nb\r\nc\rd\x1A\ne\r", "a\r\nb\r\r\nc\rd\x1A\r\ne\r"},
        {std::string("nul\0inside\n", 11), std::string("nul\0inside\r\n", 12)},
    };
    for (const Case& c : cases) {
        ofBuffer buffer(c.text.data(), c.text.size());
        ASSERT_TRUE(ofBufferToFile("text.bin", buffer));
        EXPECT_EQ(kittest::readBytes(dir.file("text.bin")), c.stored);
        EXPECT_EQ(ofBufferFromFile("text.bin").getText(), c.text);
    }
}

TEST_F(FileUtilsTest, TextModeReadingTurnsOnlyCrLfIntoLf) {
    struct Case {
        std::string stored;
        std::string text;
    };
    const Case cases[] = {
        {"a\r\nb", "a\nb"},
        {"a\rb", "a\rb"},
        {"a\r\r\nb", "a\r\nb"},
        {"end\r", "end\r"},
        {"\n", "\n"},
        {"before\x1A"
         "after",
         "before\x1A"
         "after"},
    };
    for (const Case& c : cases) {
        kittest::writeBytes(dir.file("read.bin"), c.stored);
        EXPECT_EQ(ofBufferFromFile("read.bin").getText(), c.text);
    }
}

TEST_F(FileUtilsTest, BinaryModeCopiesBytes) {
    // The explicit length keeps the NUL and the 0xff after it.
    std::string bytes("\r\n\n\r\x1A\0\xff", 7);
    ASSERT_TRUE(ofBufferToFile("raw.bin", ofBuffer(bytes.data(), bytes.size()), true));
    EXPECT_EQ(kittest::readBytes(dir.file("raw.bin")), bytes);
    EXPECT_EQ(ofBufferFromFile("raw.bin", true).getText(), bytes);
}

TEST_F(FileUtilsTest, WritingReplacesTheContentAndKeepsAccessRights) {
    kittest::writeBytes(dir.file("private.bin"), "a much longer earlier content");
    // The longer earlier content checks that no tail is left behind once "new" is written.
    ASSERT_EQ(chmod(dir.file("private.bin").c_str(), 0600), 0);
    ASSERT_TRUE(ofBufferToFile("private.bin", ofBuffer(std::string("new"))));
    EXPECT_EQ(kittest::readBytes(dir.file("private.bin")), "new");
    struct stat info {};
    ASSERT_EQ(stat(dir.file("private.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FileUtilsTest, MissingFilesReadEmptyAndUnwritablePathsFail) {
    EXPECT_EQ(ofBufferFromFile("missing.bin").size(), 0u);
    // The folder does not exist, so the write returns false.
    EXPECT_FALSE(ofBufferToFile("no-folder/out.bin", ofBuffer(std::string("x"))));
}

TEST_F(FileUtilsTest, DataPathResolvesRelativeNamesInTheDataFolder) {
    EXPECT_EQ(ofToDataPath("data.bin"), dir.path + "/data.bin");
    // The second argument makes no difference to the result.
    EXPECT_EQ(ofToDataPath("g/logo.png", true), dir.path + "/g/logo.png");
    EXPECT_EQ(ofToDataPath("/etc/hostname"), "/etc/hostname");

    // A relative root lies beside the executable.
    ofSetDataPathRoot("data");
    EXPECT_EQ(ofToDataPath("service.log"), ofFilePath::getCurrentExeDir() + "data/service.log");
}

TEST_F(FileUtilsTest, ExecutableFolderIsWhereThisProgramLies) {
    std::string exe = ofFilePath::getCurrentExePath();
    EXPECT_EQ(ofFilePath::getFileName(exe), "kit_tests");
    std::string folder = ofFilePath::getCurrentExeDir();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder + "kit_tests", exe);
}

TEST_F(FileUtilsTest, FileExistsLooksInTheDataFolder) {
    kittest::writeBytes(dir.file("data.bin"), "x");
    EXPECT_TRUE(ofFile("data.bin").exists());
    EXPECT_TRUE(ofFile::doesFileExist("data.bin"));
    EXPECT_FALSE(ofFile("other.bin").exists());
    EXPECT_FALSE(ofFile::doesFileExist("other.bin"));
    EXPECT_TRUE(ofFile::doesFileExist(dir.file("data.bin"), false));

    ofFile file("data.bin");
    // path() keeps the name as given, while getAbsolutePath resolves it in the data folder.
    EXPECT_EQ(file.path(), "data.bin");
    EXPECT_EQ(file.getAbsolutePath(), dir.file("data.bin"));
    EXPECT_EQ(file.getFileName(), "data.bin");
}

TEST(FilePathTest, JoinAddsOneSeparator) {
    struct Case {
        const char* first;
        const char* second;
        const char* joined;
    };
    // An empty first part gives the second unchanged, and an absolute second part replaces the
    // first.
    const Case cases[] = {
        {"/opt/app", "sc", "/opt/app/sc"},
        {"/opt/app/", "sc", "/opt/app/sc"},
        {"", "sc", "sc"},
        {"/opt/app", "/bin/sc", "/bin/sc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ofFilePath::join(c.first, c.second), c.joined);
    }
}

}  // namespace
