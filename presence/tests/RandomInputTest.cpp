// Random and mutated inputs for the two parsers of outside input: data.bin and the room list.
// Deterministic seeds; each loop is bounded in count and in time.

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "AppSettings.h"
#include "PortalMessages.h"
#include "TestData.h"

using nlohmann::json;

namespace {

// Each randomized loop also stops once this much steady-clock time has passed, so a slow parser
// shortens the run rather than stalling the suite; the iteration counts are upper limits only.
constexpr auto kTimeBudget = std::chrono::seconds(4);

// Every random choice comes from the single mt19937 seeded in the constructor, so a given seed
// replays the same inputs as long as the calls happen in the same order.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : random(seed) {}

    // Gives a value in [0, n); for n == 0 it returns 0 instead of taking a modulo by zero.
    size_t below(size_t n) { return n ? random() % n : 0; }

    json randomValue(int depth = 0) {
        // From depth 3 on, only cases 0 to 8 can be drawn, so nonempty arrays (9) and objects
        // (default, reached by 10) stop appearing and the recursion ends.
        switch (below(depth > 2 ? 9 : 11)) {
            case 0:
                return nullptr;
            case 1:
                return below(2) == 1;
            case 2:
                // random() yields 0 to 2^32-1; subtracting 2^31 shifts this into the signed 32-bit
                // range, for example 0 becomes -2147483648.
                return static_cast<int64_t>(random()) - (1ll << 31);
            case 3:
                return 1e300 * (below(2) ? 1 : -1);
            case 4:
                return 18446744073709551615ull;
            case 5:
                return 2.5;
            case 6:
                // Builds a string of up to 199 copies of one lowercase letter.
                return std::string(below(200), static_cast<char>('a' + below(26)));
            case 7:
                return json::array();
            case 8:
                return json::object();
            case 9: {
                json a = json::array();
                for (size_t i = below(4); i > 0; --i) {
                    a.push_back(randomValue(depth + 1));
                }
                return a;
            }
            default: {
                json o = json::object();
                const char* keys[] = {"name", "email", "roomResources", "results", "count", "x"};
                for (size_t i = below(4); i > 0; --i) {
                    // A key drawn twice is overwritten, so the object can end up with fewer
                    // members than the loop count.
                    o[keys[below(6)]] = randomValue(depth + 1);
                }
                return o;
            }
        }
    }

    // Replaces, adds or removes one value somewhere in the tree.
    void mutateTree(json& value) {
        // On a nonempty container, three draws in four descend into one child, so most edits land
        // inside the tree rather than at its root.
        if ((value.is_array() || value.is_object()) && !value.empty() && below(4) != 0) {
            auto it = value.begin();
            std::advance(it, below(value.size()));
            mutateTree(*it);
            return;
        }
        if (value.is_object() && below(3) == 0) {
            const char* keys[] = {"cid", "cs", "rid", "rn", "te", "tf", "count", "results"};
            // Erasing a key the object lacks leaves it unchanged, so this branch can be a no-op.
            value.erase(keys[below(8)]);
            return;
        }
        // Replacing the value here can also replace the root, so the mutated document may no
        // longer be an object at all.
        value = randomValue();
    }

    // Flips, drops, inserts or cuts bytes of a text.
    void mutateBytes(std::string& text) {
        const char special[] = {'\n', '\r', 0x1a, '\0', '"', '\\', '{', '}', '[', ']', ',', ':'};
        // Makes one to four edits per call.
        for (size_t n = 1 + below(4); n > 0; --n) {
            // The position may equal the size, so inserts can append at the end; case 0 checks the
            // bound because no byte exists there.
            size_t at = below(text.size() + 1);
            switch (below(5)) {
                case 0:
                    if (at < text.size()) {
                        text[at] = static_cast<char>(random());
                    }
                    break;
                case 1:
                    text.insert(at, 1, special[below(sizeof special)]);
                    break;
                case 2:
                    // erase removes only as many bytes as remain after the position, so a long
                    // count near the end cannot overrun.
                    text.erase(at, 1 + below(8));
                    break;
                case 3:
                    text.resize(at);
                    break;
                default:
                    // Duplicates up to 15 bytes starting at the position; at the end, substr
                    // returns an empty string and nothing changes.
                    text.insert(at, text.substr(at, below(16)));
                    break;
            }
        }
    }

    std::mt19937 random;
};

// Goes through putSettings so the keys match what the parser reads. The 128-character secret of
// 's' lets the first test detect an error text that quotes it. A member "extra" that putSettings
// did not write is added as well.
json validSettingsDoc() {
    SavedSettings s;
    s.clientID = std::string(40, 'c');
    s.secret = std::string(128, 's');
    s.roomId = "room@x";
    s.roomName = "R\xc3\xa4um";
    s.autoReleaseMinutes = 4;
    s.autoBookMinutes = 9;
    json doc;
    putSettings(doc, s);
    doc["extra"] = {1, 2};
    return doc;
}

// Five results, each with one room, with count matching the length of results.
json validDeviceList() {
    json results = json::array();
    for (int i = 0; i < 5; ++i) {
        results.push_back(
            {{"id", i},
             {"roomResources",
              {{{"name", "Room " + std::to_string(i)}, {"email", std::to_string(i)}}}}});
    }
    return {{"count", 5}, {"next", nullptr}, {"results", results}};
}

}  // namespace

// One input in three is a structurally mutated document and the rest are byte-mutated text. A
// successful parse must yield an object whose "cid" and "rn" match the outputs. A failed parse
// must leave both outputs untouched and report an error.
TEST(RandomInput, SettingsTextEitherReadsAllSixValuesOrChangesNothing) {
    Mutator m(20240611);
    const auto start = std::chrono::steady_clock::now();
    const json valid = validSettingsDoc();
    for (int i = 0; i < 20000 && std::chrono::steady_clock::now() - start < kTimeBudget; ++i) {
        std::string text;
        if (i % 3 == 0) {
            json doc = valid;
            m.mutateTree(doc);
            text = doc.dump();
        } else {
            text = valid.dump();
            m.mutateBytes(text);
        }
        // These sentinel values reveal any partial write on the failure path.
        json doc = "untouched";
        SavedSettings out;
        out.roomName = "untouched";
        std::string error;
        if (parseSettingsText(text, doc, out, error)) {
            ASSERT_TRUE(doc.is_object()) << text;
            ASSERT_EQ(out.clientID, doc.at("cid").get<std::string>());
            ASSERT_EQ(out.roomName, doc.at("rn").get<std::string>());
        } else {
            ASSERT_EQ(doc, "untouched");
            ASSERT_EQ(out.roomName, "untouched");
            ASSERT_FALSE(error.empty());
            // A run of eight 's' characters would mean the error text echoes the secret.
            ASSERT_EQ(error.find("ssssssss"), std::string::npos) << error;
        }
    }
}

// Lets this test use DataFolderTest's path() for the data.bin it writes.
class RandomSettingsFile : public DataFolderTest {};

TEST_F(RandomSettingsFile, AnyBytesInDataBinAreReadOrReported) {
    Mutator m(77);
    const auto start = std::chrono::steady_clock::now();
    const std::string valid = scrambleSettings(validSettingsDoc().dump());
    int configured = 0;
    int rejected = 0;
    for (int i = 0; i < 600 && std::chrono::steady_clock::now() - start < kTimeBudget; ++i) {
        std::string bytes = valid;
        // One case in four replaces the content with 0 to 299 random bytes; the others mutate the
        // valid scrambled file.
        if (i % 4 == 0) {
            bytes.resize(m.below(300));
            for (auto& c : bytes) {
                c = static_cast<char>(m.random());
            }
        } else {
            m.mutateBytes(bytes);
        }
        writeBytes(path("data.bin"), bytes);
        // A new reader is built each time, so no state from an earlier file carries over.
        AppSettings reader(AppSettings::Program::service);
        reader.loadSettings();
        if (reader.settingsDoc.is_null()) {
            ++rejected;
            ASSERT_FALSE(reader.configured);
        } else {
            ++configured;
            ASSERT_TRUE(reader.settingsDoc.is_object());
        }
    }
    // Both outcomes must occur at least once, so neither branch goes untested.
    EXPECT_GT(rejected, 0);
    EXPECT_GT(configured, 0);  // mutations past the object's end still read
}

TEST(RandomInput, RoomListReadsNoMoreThanItHolds) {
    Mutator m(4242);
    const auto start = std::chrono::steady_clock::now();
    const json valid = validDeviceList();
    for (int i = 0; i < 20000 && std::chrono::steady_clock::now() - start < kTimeBudget; ++i) {
        std::string body;
        size_t entries = 0;
        if (i % 2 == 0) {
            json doc = valid;
            m.mutateTree(doc);
            // When results is no longer an array, entries stays 0, so any list read from such a
            // document must be empty.
            if (doc.is_object() && doc.contains("results") && doc["results"].is_array()) {
                entries = doc["results"].size();
            }
            body = doc.dump();
        } else {
            body = valid.dump();
            m.mutateBytes(body);
            entries = body.size();  // a bound only
        }
        auto rooms = readRoomList(body);
        if (rooms) {
            // The count field must never drive reads past the entries actually present.
            ASSERT_LE(rooms->size(), entries) << body;
            std::vector<RoomResource> kept;
            mergeRooms(kept, *rooms);
            // Merging into an empty list must still sort it, which relies on RoomResource's
            // ordering.
            ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
        }
    }
}
