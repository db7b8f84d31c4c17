// data.bin: scrambling, the stored bytes, the reader's failures and the writer's guarantees.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "AppSettings.h"
#include "TestData.h"
#include "pelorin_build_settings.h"

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

namespace {

// Exactly the shortest lengths the validity check accepts, since ValidateSettingsTest rejects 39
// and 127 characters; the runs of 'C' and 's' are also what the bad-input test looks for in the
// log.
const std::string kClientId = "CCCCCCCCCCCCCCCCCCCC0123456789abcdefghij";  // 40
const std::string kSecret = std::string(64, 's') + std::string(64, 'S');   // 128

// Both minutes lie inside 1..15, so the clamping in validateSettings leaves them alone and a
// read-back record compares equal to this one.
SavedSettings validRecord() {
    SavedSettings s;
    s.clientID = kClientId;
    s.secret = kSecret;
    s.roomId = "sale@rooms.pelorin.test";
    s.roomName = "Sale";
    s.autoReleaseMinutes = 5;
    s.autoBookMinutes = 12;
    return s;
}

// data.bin's bytes for a document, computed the long way round: scramble, then LF as CR LF.
std::string storedBytes(const std::string& text) {
    // The CR goes in front of each scrambled LF, so a scrambled "a\nb" is stored as the four bytes
    // "a\r\nb".
    std::string out;
    for (char c : scrambleSettings(text)) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// Compares field by field so a failure names the field; configured and settingsDoc are left to the
// callers.
void expectSameRecord(const SavedSettings& a, const SavedSettings& b) {
    EXPECT_EQ(a.clientID, b.clientID);
    EXPECT_EQ(a.secret, b.secret);
    EXPECT_EQ(a.roomId, b.roomId);
    EXPECT_EQ(a.roomName, b.roomName);
    EXPECT_EQ(a.autoReleaseMinutes, b.autoReleaseMinutes);
    EXPECT_EQ(a.autoBookMinutes, b.autoBookMinutes);
}

}  // namespace

TEST(ScrambleSettings, IsItsOwnInverseForAnyBytesAndLength) {
    // A fixed seed makes every run scramble the same texts.
    std::mt19937 random(12345);
    // Lengths at, around and past one and two 16-byte key periods, plus empty and long texts.
    for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 33u, 1000u}) {
        std::string text(length, '\0');
        for (auto& c : text) {
            c = static_cast<char>(random());
        }
        std::string once = scrambleSettings(text);
        // Scrambling never changes the length.
        ASSERT_EQ(once.size(), text.size());
        // An empty text always scrambles to itself, so inequality is checked only once a whole key
        // period is used.
        if (length >= 16) {
            EXPECT_NE(once, text);
        }
        // XOR with the same byte twice cancels, so a second scramble restores the input.
        EXPECT_EQ(scrambleSettings(once), text) << length;
    }
}

// Zero bytes XOR the inverted key give the inverted key itself, so byte 17 must equal ~key[1]; 40
// bytes run the key two and a half times.
TEST(ScrambleSettings, XorsWithTheInvertedKeyRepeatingEvery16Bytes) {
    const std::string key = PELORIN_SCRAMBLE_KEY;
    std::string zeros(40, '\0');
    std::string s = scrambleSettings(zeros);
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(static_cast<unsigned char>(s[i]),
                  static_cast<unsigned char>(~static_cast<unsigned char>(key[i % 16])))
            << i;
    }
}

class SettingsFileTest : public DataFolderTest {
protected:
    // A written file as the reader's record, or the failure text.
    void writeAndRead(const SavedSettings& record, json doc = nullptr) {
        AppSettings writer(AppSettings::Program::wizard);
        // Assigning through the SavedSettings base replaces only the record's fields and leaves
        // the rest of the AppSettings as constructed.
        static_cast<SavedSettings&>(writer) = record;
        writer.settingsDoc = std::move(doc);
        ASSERT_TRUE(writer.saveSettings());
        AppSettings reader(AppSettings::Program::service);
        reader.loadSettings();
        expectSameRecord(reader, record);
        // The reader's whole document must equal what the writer holds after saving, so keys
        // outside the record survive as well.
        EXPECT_EQ(reader.settingsDoc, writer.settingsDoc);
    }
};

// A file computed outside this code (the same document, scrambled with the default key) holds
// the scrambled bytes 0x0D 0x0A, 0x1A and a lone 0x0A in its room name, and a key the programs
// do not know.
TEST_F(SettingsFileTest, MatchesTheHandComputedFileByteForByte) {
    // The fixture's bytes depend on the key, so a build with another key cannot match them.
    if (std::string(PELORIN_SCRAMBLE_KEY) != "Pel0rin-RoomKey!") {
        GTEST_SKIP() << "the fixture is made with the default scrambling key";
    }
    const std::string fixture = readBytes(std::string(PRESENCE_FIXTURES) + "/settings-data.bin");
    // The size is checked first so a wrong fixture fails at once instead of in a long byte
    // comparison.
    ASSERT_EQ(fixture.size(), 294u);

    SavedSettings record = validRecord();
    record.roomName =
        "Sale           \xd3\xa5       \xc3\x8a     \xc3\xa5 Nord";  // UTF-8, as typed
    AppSettings writer(AppSettings::Program::wizard);
    static_cast<SavedSettings&>(writer) = record;
    // "te" is the record's own key, so the writer replaces 99 with autoReleaseMinutes (5), while
    // "zz" means nothing to the record and is kept for the reader to find.
    writer.settingsDoc = json::parse(R"({"zz":[1,"x"],"te":99})");
    ASSERT_TRUE(writer.saveSettings());
    // Byte-for-byte equality pins the scrambling, the key order and the LF-to-CR LF step together.
    EXPECT_EQ(readBytes(path("data.bin")), fixture);

    // Reading the fixture itself checks the reader against bytes this writer did not produce.
    writeBytes(path("data.bin"), fixture);
    AppSettings reader(AppSettings::Program::service);
    reader.loadSettings();
    EXPECT_TRUE(reader.configured);
    expectSameRecord(reader, record);
    EXPECT_EQ(reader.settingsDoc.at("zz"), json::parse(R"([1,"x"])"));
}

TEST_F(SettingsFileTest, RoundTripsTextsWhoseScrambledFormHoldsLineBreaksAndEndOfFileBytes) {
    // Every two-byte UTF-8 character at both parities of position puts each byte value from
    // 0x80 to 0xBF under every key position, so the scrambled text holds the troublesome bytes
    // for most keys; the fixture test above pins them for the default key.
    std::string allTwoByte;
    // Each code point from 0x80 to 0x7FF becomes a lead byte 0xC0|(cp>>6) and a trail byte
    // 0x80|(cp&0x3F); cp 0xE9 gives 0xC3 0xA9, and 1920 code points give 3840 bytes.
    for (unsigned cp = 0x80; cp < 0x800; ++cp) {
        allTwoByte += static_cast<char>(0xC0 | (cp >> 6));
        allTwoByte += static_cast<char>(0x80 | (cp & 0x3F));
    }
    // The names hold raw LF, CR LF, 0x1A, DEL, a quote and a backslash that JSON must escape, a
    // four-byte sequence, and the two copies split by one "x" so the second copy starts an odd
    // number of bytes (3841) after the first.
    const std::vector<std::string> names = {
        "Sale \xc3\x84rzte \xe2\x80\x94 Gro\xc3\x9f",
        "line\nfeed\r\ncarriage\x1a"
        "end\x7f\"quote\\ back",
        "\xf0\x9f\x8f\xa2 Tower",
        allTwoByte + "x" + allTwoByte,
    };
    for (const auto& name : names) {
        SavedSettings record = validRecord();
        record.roomName = name;
        writeAndRead(record);
        json doc;
        putSettings(doc, record);
        // Besides the round trip, the file must be exactly the scrambled text with each LF as CR
        // LF and nothing else.
        EXPECT_EQ(readBytes(path("data.bin")), storedBytes(settingsText(doc)));
    }
    // Only for the default key is it known which troublesome bytes appear; for other keys the loop
    // above still checks the round trip.
    if (std::string(PELORIN_SCRAMBLE_KEY) == "Pel0rin-RoomKey!") {
        SavedSettings record = validRecord();
        record.roomName = names.back();
        json doc;
        putSettings(doc, record);
        std::string scrambled = scrambleSettings(settingsText(doc));
        EXPECT_THAT(scrambled, HasSubstr("\n"));
        EXPECT_THAT(scrambled, HasSubstr("\x1a"));
        EXPECT_THAT(scrambled, HasSubstr("\r"));
    }
}

TEST_F(SettingsFileTest, WritesCompactSortedJsonKeepingUnknownKeys) {
    AppSettings writer(AppSettings::Program::wizard);
    static_cast<SavedSettings&>(writer) = validRecord();
    // "cid" and "tf" are record keys, so the number 5 becomes the client id string and "old"
    // becomes 12; "b" and "zeta" are unknown and kept, with zeta's own keys sorted too.
    writer.settingsDoc =
        json::parse(R"({"zeta":{"b":1,"a":[true,null]},"cid":5,"b":"x","tf":"old"})");
    ASSERT_TRUE(writer.saveSettings());
    // Scrambling the file again undoes the scrambling; this works on the raw bytes only because no
    // CR was added.
    std::string text = scrambleSettings(readBytes(path("data.bin")));  // no LF in this one
    // Keys sorted, no spaces: cid is clientID, cs the secret, rid and rn the room, te
    // autoReleaseMinutes (5), tf autoBookMinutes (12).
    EXPECT_EQ(text, "{\"b\":\"x\",\"cid\":\"" + kClientId + "\",\"cs\":\"" + kSecret +
                        "\",\"rid\":\"sale@rooms.pelorin.test\",\"rn\":\"Sale\",\"te\":5,"
                        "\"tf\":12,\"zeta\":{\"a\":[true,null],\"b\":1}}");
    // A successful save logs exactly one notice.
    EXPECT_THAT(messages(), ElementsAre(Pair("notice ", " SETTINGS SAVED")));
}

TEST_F(SettingsFileTest, IsReadableAndWritableByItsOwnerOnly) {
    writeBytes(path("data.bin"), "old");
    // A loose mode on the old file must not carry over to the saved one.
    chmod(path("data.bin").c_str(), 0666);
    AppSettings writer(AppSettings::Program::wizard);
    static_cast<SavedSettings&>(writer) = validRecord();
    ASSERT_TRUE(writer.saveSettings());
    struct stat st {};
    ASSERT_EQ(stat(path("data.bin").c_str(), &st), 0);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A second save with no file checks that a newly created file gets 0600 as well.
    std::filesystem::remove(path("data.bin"));
    ASSERT_TRUE(writer.saveSettings());
    ASSERT_EQ(stat(path("data.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SettingsFileTest, CreatesAMissingDataFolder) {
    ofSetDataPathRoot(path("not/yet"));
    AppSettings writer(AppSettings::Program::wizard);
    static_cast<SavedSettings&>(writer) = validRecord();
    EXPECT_TRUE(writer.saveSettings());
    EXPECT_TRUE(std::filesystem::exists(path("not/yet/data.bin")));
}

TEST_F(SettingsFileTest, ReportsAFailedSaveWithoutTheSettings) {
    // A folder at data.bin makes the write itself fail.
    std::filesystem::create_directories(path("data.bin"));  // a folder where the file should be
    AppSettings writer(AppSettings::Program::wizard);
    static_cast<SavedSettings&>(writer) = validRecord();
    EXPECT_FALSE(writer.saveSettings());
    // 0xFF never occurs in UTF-8, so the JSON library refuses to serialize the name and no file is
    // created, as the check below shows.
    writer.roomName = "bad \xff UTF-8";
    std::filesystem::remove(path("data.bin"));
    EXPECT_FALSE(writer.saveSettings());
    EXPECT_FALSE(std::filesystem::exists(path("data.bin")));
    auto logged = messages();
    ASSERT_EQ(logged.size(), 2u);
    for (const auto& m : logged) {
        EXPECT_EQ(m.first, " error ");
        EXPECT_THAT(m.second, StartsWith(" ERROR SAVING data.bin: "));
        // Neither error line may carry the secret.
        EXPECT_THAT(m.second, ::testing::Not(HasSubstr(kSecret)));
    }
}

// The stored bytes count, each LF written as CR LF: whatever the writer stores, the reader reads.
TEST_F(SettingsFileTest, TheWriterStoresNoMoreThanTheReaderReads) {
    // The bound counts stored bytes: 65534 x's plus an LF store as 65536 and are written, 65535
    // plus an LF store as 65537 and are refused.
    const struct {
        const char* what;
        std::string scrambled;  // the text as scrambled, before LF becomes CR LF
        bool written;
    } cases[] = {
        {"the bound", std::string(65536, 'x'), true},
        {"one past it", std::string(65537, 'x'), false},
        {"the bound with a CR LF", std::string(65534, 'x') + "\n", true},
        {"a CR LF that passes it", std::string(65535, 'x') + "\n", false},
    };
    const std::string old = "the old settings, scrambled";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path("data.bin"), old);
        std::string error;
        // The writer scrambles what it is given, so handing it the unscrambled form makes the
        // stored text exactly c.scrambled and its stored size known.
        EXPECT_EQ(writeSettingsFile("data.bin", scrambleSettings(c.scrambled), error), c.written);
        std::string text;
        std::string readError;
        if (c.written) {
            EXPECT_EQ(error, "");
            ASSERT_TRUE(readSettingsFile("data.bin", text, readError)) << readError;
            // EXPECT_TRUE on the comparison keeps a failure from printing two 64 KiB strings.
            EXPECT_TRUE(text == scrambleSettings(c.scrambled)) << "read back as written";
        } else {
            EXPECT_EQ(error, "larger than 65536 bytes");
            EXPECT_TRUE(readBytes(path("data.bin")) == old) << "the old file stays";
        }
    }
    // Only data.bin and test.log remain, so a refused or finished write leaves no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2) << "no leftovers";

    // A record that would pass it is one error line, and data.bin stays as it was.
    ofLogToFile("test.log", false);
    AppSettings writer(AppSettings::Program::wizard);
    static_cast<SavedSettings&>(writer) = validRecord();
    // 120000 characters alone pass the 65536-byte bound.
    writer.roomName = std::string(120000, 'r');
    EXPECT_FALSE(writer.saveSettings());
    EXPECT_TRUE(readBytes(path("data.bin")) == old) << "the old file stays";
    EXPECT_THAT(messages(),
                ElementsAre(Pair(" error ", " ERROR SAVING data.bin: larger than 65536 bytes")));
}

TEST_F(SettingsFileTest, IgnoresBytesAfterTheDocument) {
    json doc;
    putSettings(doc, validRecord());
    // The second document would set cid to a number and fail validation if it were read, and the
    // NUL and line-break bytes are stored CR LF-expanded by storedBytes.
    for (const std::string& tail : {std::string("garbage"), std::string("{\"cid\":1}"),
                                    std::string("\n\r\x1a", 3), std::string(1, '\0')}) {
        writeBytes(path("data.bin"), storedBytes(settingsText(doc) + tail));
        AppSettings reader(AppSettings::Program::service);
        reader.loadSettings();
        EXPECT_TRUE(reader.configured);
        expectSameRecord(reader, validRecord());
    }
}

struct BadFile {
    const char* what;
    std::string text;  // unscrambled; stored as data.bin would be
};

// Google Test finds this overload by argument-dependent lookup and prints a case by its short name
// instead of its bytes.
void PrintTo(const BadFile& bad, std::ostream* out) {
    *out << bad.what;
}

class SettingsFileBadInput : public SettingsFileTest,
                             public ::testing::WithParamInterface<BadFile> {};

// Every one logs the kit's timestamp and " ERROR LOADING data.bin: " with the library's text,
// leaves the record and settingsDoc as they were, and does not stop the service.
TEST_P(SettingsFileBadInput, IsReportedAndChangesNothing) {
    const BadFile& bad = GetParam();
    writeBytes(path("data.bin"), storedBytes(bad.text));
    bool followedUp = false;
    // The follow-up must not run when loading fails.
    AppSettings reader(AppSettings::Program::service, [&] { followedUp = true; });
    reader.clientID = "before";
    reader.autoBookMinutes = 7;
    reader.loadSettings();

    EXPECT_FALSE(reader.configured);
    EXPECT_FALSE(followedUp);
    EXPECT_TRUE(reader.settingsDoc.is_null());
    EXPECT_EQ(reader.clientID, "before");
    // secret and autoReleaseMinutes were not set here, so these are the values the constructor
    // leaves.
    EXPECT_EQ(reader.secret, "");
    EXPECT_EQ(reader.autoBookMinutes, 7);
    EXPECT_EQ(reader.autoReleaseMinutes, 1);
    auto logged = messages();
    // Exactly the two notices and one error, no further lines.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_THAT(logged[0], Pair("notice ", " CHECKING FOR SAVED SETTINGS"));
    EXPECT_THAT(logged[1], Pair("notice ", " LOADING SETTINGS"));
    EXPECT_EQ(logged[2].first, " error ");
    // Missing keys and wrong types are reported through the same JSON library exceptions as syntax
    // errors.
    EXPECT_THAT(logged[2].second, StartsWith(" ERROR LOADING data.bin: [json.exception."));
    // Nothing of the file's text reaches the log.
    EXPECT_THAT(logged[2].second, ::testing::Not(HasSubstr("sssss")));
    EXPECT_THAT(logged[2].second, ::testing::Not(HasSubstr("CCCCC")));
}

// Built once at static initialization; kClientId and kSecret are defined earlier in this file, so
// they are ready when this lambda runs.
const std::string kValidText = [] {
    json doc;
    putSettings(doc, validRecord());
    return settingsText(doc);
}();

std::string without(const std::string& key) {
    json doc = json::parse(kValidText);
    doc.erase(key);
    return doc.dump();
}
std::string with(const std::string& key, const json& value) {
    json doc = json::parse(kValidText);
    doc[key] = value;
    return doc.dump();
}

// "truncated in the secret" cuts 70 characters of the sorted text: 8 for {"cid":", 40 for the id,
// 8 for ","cs":", leaving 14 characters of the secret; "string" is valid JSON but not an object,
// and its s's test the log check.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileBadInput,
    ::testing::Values(
        BadFile{"empty", ""}, BadFile{"blanks", " \n\t "},
        BadFile{"truncated", kValidText.substr(0, kValidText.size() / 2)},
        BadFile{"truncated in the secret", kValidText.substr(0, 70)}, BadFile{"not JSON", "hello"},
        BadFile{"array", "[1,2,3]"}, BadFile{"string", "\"" + std::string(130, 's') + "\""},
        BadFile{"number", "42"}, BadFile{"null", "null"}, BadFile{"no cid", without("cid")},
        BadFile{"no tf", without("tf")}, BadFile{"te as string", with("te", "5")},
        BadFile{"cid as number", with("cid", 5)}, BadFile{"rn as null", with("rn", nullptr)},
        BadFile{"rid as array", with("rid", json::array({"a"}))},
        BadFile{"tf as object", with("tf", json::object())},
        BadFile{"raw control byte in a string", "{\"cid\":\"" + kClientId + "\n\"}"},
        BadFile{"not UTF-8", "{\"cid\":\"\xff\xfe\"}"}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
        // Google Test names allow only letters, digits and underscores, so "no cid" becomes
        // "no_cid".
        std::string name = info.param.what;
        for (auto& c : name) {
            if (!isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST_F(SettingsFileTest, ConvertsMinuteValuesLikeTheJsonLibrarySafely) {
    struct Case {
        json value;
        int32_t expected;
    };
    // Fractions truncate toward zero, booleans give 1 and 0, and values outside int32_t saturate:
    // 4294967301 is 2^32+5, which a plain cast would wrap to 5.
    const Case cases[] = {
        {7, 7},
        {-3, -3},
        {7.9, 7},
        {-7.9, -7},
        {true, 1},
        {false, 0},
        {1e300, INT32_MAX},
        {-1e300, INT32_MIN},
        {4294967301ull, INT32_MAX},
        {-4294967301ll, INT32_MIN},
    };
    for (const auto& c : cases) {
        // with() swaps only "te", so the rest of the record stays valid and parsing succeeds.
        json doc = json::parse(with("te", c.value));
        SavedSettings out;
        std::string error;
        ASSERT_TRUE(parseSettingsText(doc.dump(), doc, out, error)) << c.value;
        EXPECT_EQ(out.autoReleaseMinutes, c.expected) << c.value;
    }
}

TEST_F(SettingsFileTest, UnreadableFileIsReportedWithItsReason) {
    std::filesystem::create_directories(path("data.bin"));
    {
        AppSettings reader(AppSettings::Program::service);
        reader.loadSettings();
        EXPECT_FALSE(reader.configured);
        auto logged = messages();
        ASSERT_EQ(logged.size(), 3u);
        // The operating system's own reason text follows the prefix.
        EXPECT_THAT(logged[2], Pair(" error ", " ERROR LOADING data.bin: Is a directory"));
    }
    std::filesystem::remove(path("data.bin"));
    ofLogToFile("test.log", false);
    writeBytes(path("data.bin"), storedBytes(kValidText));
    // Mode 0 denies reading, but a user with rights over every file can still read it, hence the
    // skip.
    chmod(path("data.bin").c_str(), 0);
    if (access(path("data.bin").c_str(), R_OK) == 0) {
        GTEST_SKIP() << "running with rights that read any file";
    }
    AppSettings reader(AppSettings::Program::service);
    reader.loadSettings();
    EXPECT_FALSE(reader.configured);
    auto logged = messages();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_THAT(logged[2], Pair(" error ", " ERROR LOADING data.bin: Permission denied"));
}

// Only a regular file of bounded size is read: a FIFO would block the reader and /dev/zero
// never ends. Each is one error line with its reason.
TEST_F(SettingsFileTest, AnythingButABoundedRegularFileIsReportedWithItsReason) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"link to /dev/zero",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "not a regular file"},
        {"folder", [](const std::string& p) { std::filesystem::create_directories(p); },
         "Is a directory"},
        {"loop of symbolic links",
         [](const std::string& p) { std::filesystem::create_symlink("data.bin", p); },
         "Too many levels of symbolic links"},
        {"too large", [](const std::string& p) { writeBytes(p, std::string(65537, ' ')); },
         "larger than 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all clears a folder, a FIFO or a link left by the previous case.
        std::filesystem::remove_all(path("data.bin"));
        // A fresh log per case keeps messages() to that case's three lines.
        ofLogToFile("test.log", false);
        c.make(path("data.bin"));
        AppSettings reader(AppSettings::Program::service);
        reader.loadSettings();
        EXPECT_FALSE(reader.configured);
        auto logged = messages();
        ASSERT_EQ(logged.size(), 3u);
        EXPECT_THAT(logged[2],
                    Pair(" error ", std::string(" ERROR LOADING data.bin: ") + c.reason));
    }
    // The largest file read is read as usual: the bytes after the document are ignored.
    std::filesystem::remove_all(path("data.bin"));
    std::string stored = storedBytes(kValidText);
    // The padding brings the file to exactly 65536 bytes, the largest size read.
    writeBytes(path("data.bin"), stored + std::string(65536 - stored.size(), 'x'));
    AppSettings reader(AppSettings::Program::service);
    reader.loadSettings();
    EXPECT_TRUE(reader.configured);
}

TEST_F(SettingsFileTest, WizardStartsAfreshWithoutAFile) {
    bool followedUp = false;
    AppSettings reader(AppSettings::Program::wizard, [&] { followedUp = true; });
    reader.loadSettings();
    EXPECT_FALSE(reader.configured);
    EXPECT_FALSE(followedUp);
    // The wizard reports a missing file as a notice and runs no follow-up, while the service logs
    // errors and stops.
    EXPECT_THAT(messages(), ElementsAre(Pair("notice ", " CHECKING FOR SAVED SETTINGS"),
                                        Pair("notice ", " SETTINGS NOT FOUND")));
}
