// Reading the portal's device list, keeping the room list, and the presence report's text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PortalMessages.h"

namespace {

// Formats each room as "name=email" and keeps the vector's order, so expectations check order as
// well as content.
std::vector<std::string> names(const std::vector<RoomResource>& rooms) {
    std::vector<std::string> out;
    for (const auto& r : rooms) {
        out.push_back(r.name + "=" + r.email);
    }
    return out;
}

// When ok is false, the expected rooms are ignored because readRoomList must return an empty
// optional.
struct RoomCase {
    const char* what;
    std::string body;
    bool ok;
    std::vector<std::string> rooms;  // "name=email" in the order read
};

// Makes gtest print a case by its description instead of dumping the struct's bytes.
void PrintTo(const RoomCase& c, std::ostream* out) {
    *out << c.what;
}

const std::string kA = R"({"roomResources":[{"name":"A","email":"a@x"}]})";
// The cases expect only B from this entry, so only the first room of each roomResources array is
// read, and Z's numeric email never causes a refusal.
const std::string kB = R"({"roomResources":[{"name":"B","email":"b@x"},{"name":"Z","email":7}]})";

}  // namespace

class ReadRoomList : public ::testing::TestWithParam<RoomCase> {};

TEST_P(ReadRoomList, ReadsTheFirstCountEntriesOrRefusesTheBody) {
    const RoomCase& c = GetParam();
    auto rooms = readRoomList(c.body);
    ASSERT_EQ(rooms.has_value(), c.ok);
    if (rooms) {
        EXPECT_EQ(names(*rooms), c.rooms);
    }
}

// The accepted cases show that min(count, number of results) entries are read. A fractional count
// is truncated (1.9 reads one entry), true counts as 1, and false or a negative count reads none.
// A null entry is skipped. With count 0, results is not examined. Faults in entries past the count
// pass unnoticed ("fault beyond count"), while a fault within the count refuses the whole body
// even after good entries. Text after the object, a second value, a missing or non-numeric count,
// and results that is neither an array nor null all refuse the body.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ReadRoomList,
    ::testing::Values(
        RoomCase{
            "two", R"({"count":2,"results":[)" + kA + "," + kB + "]}", true, {"A=a@x", "B=b@x"}},
        RoomCase{
            "blanks around", " \n{\"count\":1,\"results\":[" + kA + "]}\r\n ", true, {"A=a@x"}},
        RoomCase{
            "count smaller", R"({"count":1,"results":[)" + kA + "," + kB + "]}", true, {"A=a@x"}},
        RoomCase{"count beyond results",
                 R"({"count":3,"results":[)" + kA + "," + kB + "]}",
                 true,
                 {"A=a@x", "B=b@x"}},
        RoomCase{"huge count",
                 R"({"count":18446744073709551615,"results":[)" + kA + "]}",
                 true,
                 {"A=a@x"}},
        RoomCase{"huge float count", R"({"count":1e308,"results":[)" + kA + "]}", true, {"A=a@x"}},
        RoomCase{"huge count, no results", R"({"count":9000000000000000000})", true, {}},
        RoomCase{"fractional count",
                 R"({"count":1.9,"results":[)" + kA + "," + kB + "]}",
                 true,
                 {"A=a@x"}},
        RoomCase{
            "count true", R"({"count":true,"results":[)" + kA + "," + kB + "]}", true, {"A=a@x"}},
        RoomCase{"count false", R"({"count":false,"results":[)" + kA + "]}", true, {}},
        RoomCase{"negative count", R"({"count":-5,"results":[)" + kA + "]}", true, {}},
        RoomCase{"count zero, results odd", R"({"count":0,"results":"x"})", true, {}},
        RoomCase{"results null", R"({"count":2,"results":null})", true, {}},
        RoomCase{"results missing", R"({"count":2})", true, {}},
        RoomCase{"entry null", R"({"count":2,"results":[null,)" + kA + "]}", true, {"A=a@x"}},
        RoomCase{"no roomResources",
                 R"({"count":2,"results":[{"id":1},{"roomResources":null}]})",
                 true,
                 {}},
        RoomCase{"empty roomResources",
                 R"({"count":2,"results":[{"roomResources":[]},)"
                 R"({"roomResources":{}}]})",
                 true,
                 {}},
        RoomCase{"non-ASCII name",
                 R"({"count":1,"results":[{"roomResources":[)"
                 R"({"name":"Gr\u00fcn \u2014 \ud83c\udfe2","email":"g@x"}]}]})",
                 true,
                 {"Gr\xc3\xbcn \xe2\x80\x94 \xf0\x9f\x8f\xa2=g@x"}},
        RoomCase{"not JSON", "<html>", false, {}}, RoomCase{"empty body", "", false, {}},
        RoomCase{"text after", R"({"count":0} x)", false, {}},
        RoomCase{"two values", R"({"count":0}{"count":0})", false, {}},
        RoomCase{"array", "[1,2]", false, {}},
        RoomCase{"count missing", R"({"results":[)" + kA + "]}", false, {}},
        RoomCase{"count string", R"({"count":"1","results":[)" + kA + "]}", false, {}},
        RoomCase{"count null", R"({"count":null,"results":[)" + kA + "]}", false, {}},
        RoomCase{"results object", R"({"count":1,"results":{"0":)" + kA + "}}", false, {}},
        RoomCase{"results string", R"({"count":1,"results":"x"})", false, {}},
        RoomCase{"entry a number", R"({"count":2,"results":[)" + kA + ",5]}", false, {}},
        RoomCase{
            "roomResources a string", R"({"count":1,"results":[{"roomResources":""}]})", false, {}},
        RoomCase{"roomResources an object",
                 R"({"count":1,"results":[{"roomResources":{"name":"A","email":"a"}}]})",
                 false,
                 {}},
        RoomCase{"first room not an object",
                 R"({"count":1,"results":[{"roomResources":[1]}]})",
                 false,
                 {}},
        RoomCase{"name missing",
                 R"({"count":1,"results":[{"roomResources":[{"email":"a@x"}]}]})",
                 false,
                 {}},
        RoomCase{"email a number",
                 R"({"count":1,"results":[{"roomResources":[{"name":"A","email":1}]}]})",
                 false,
                 {}},
        RoomCase{"fault after good entries",
                 R"({"count":3,"results":[)" + kA + "," + kB + ",7]}",
                 false,
                 {}},
        RoomCase{"fault beyond count", R"({"count":1,"results":[)" + kA + ",7]}", true, {"A=a@x"}}),
    [](const ::testing::TestParamInfo<RoomCase>& info) {
        // gtest accepts only letters, digits and '_' in parameter names, so every other character
        // becomes '_'; for example "count smaller" becomes "count_smaller". The cast keeps isalnum
        // away from negative values for UTF-8 bytes.
        std::string name = info.param.what;
        for (auto& ch : name) {
            if (!isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// The count is four quintillion but only 1000 entries exist; the work must follow the entries
// present, not the count.
TEST(ReadRoomList, HugeCountReadsOnlyTheEntriesPresentQuickly) {
    std::string body = R"({"count":4000000000000000000,"results":[)";
    for (int i = 0; i < 1000; ++i) {
        body += (i ? "," : "") + kA;
    }
    body += "]}";
    auto rooms = readRoomList(body);
    ASSERT_TRUE(rooms);
    EXPECT_EQ(rooms->size(), 1000u);
}

// Unsigned byte order puts "" first and "Alp" before "Alpha". All capitals come before "beta", and
// "Ärzte" (first byte 0xC3) sorts last. Names compare case-sensitively, so "Beta" and "beta" both
// stay. For a repeated name the existing entry wins: Gamma keeps g1@x and Alpha keeps a@x.
TEST(MergeRooms, SortsByUnsignedBytesAndKeepsTheFirstOfEachName) {
    std::vector<RoomResource> rooms = {{"Gamma", "g1@x"}, {"Alpha", "a@x"}};
    mergeRooms(rooms, {{"beta", "b@x"},
                       {"Gamma", "g2@x"},
                       {"Beta", "B@x"},
                       {"\xc3\x84rzte", "ae@x"},
                       {"Alp", "alp@x"},
                       {"Alpha", "a2@x"},
                       {"", "empty@x"}});
    EXPECT_EQ(names(rooms),
              (std::vector<std::string>{"=empty@x", "Alp=alp@x", "Alpha=a@x", "Beta=B@x",
                                        "Gamma=g1@x", "beta=b@x", "\xc3\x84rzte=ae@x"}));
    // Merging an empty list leaves all seven rooms in place.
    mergeRooms(rooms, {});
    EXPECT_EQ(rooms.size(), 7u);
}

TEST(PresenceReport, IsCompactWithKeysInByteOrder) {
    struct Case {
        std::string room;
        int count;
        std::string json;
    };
    const Case cases[] = {
        {"r@x", 0, R"({"number_of_people":0,"presence":false,"room":"r@x","type":"generic"})"},
        {"r@x", 1, R"({"number_of_people":1,"presence":true,"room":"r@x","type":"generic"})"},
        {"r@x", 12, R"({"number_of_people":12,"presence":true,"room":"r@x","type":"generic"})"},
        {"", -1, R"({"number_of_people":-1,"presence":false,"room":"","type":"generic"})"},
        {"q\"b\\s\n\x01\xc3\xa9\xe2\x82\xac", 3,
         "{\"number_of_people\":3,\"presence\":true,\"room\":"
         "\"q\\\"b\\\\s\\n\\u0001\xc3\xa9\xe2\x82"
         "\xac\",\"type\":\"generic\"}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(presenceReport(c.room, c.count), c.json);
    }
}
