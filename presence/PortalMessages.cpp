/*
 * Turns the portal's device list into rooms and builds the presence report. readRoomList parses
 * without exceptions, asks entriesToRead how many "results" entries to visit (from "count", capped
 * by the array's size) and lets readEntry add each entry's first room; any unexpected shape
 * rejects the whole body. mergeRooms then folds a new list into the held one, sorted and unique by
 * name.
 */
#include "PortalMessages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// How many entries "count" asks for, the library's integer conversion (fraction truncated,
// boolean as 0 or 1), capped at `available` so a huge or out-of-range count reads no further.
// nullopt when "count" is missing or neither a number nor a boolean.
std::optional<size_t> entriesToRead(const json& doc, size_t available) {
    auto it = doc.find("count");
    if (it == doc.end()) {
        return std::nullopt;
    }
    const json& count = *it;
    if (count.is_boolean()) {
        return std::min<size_t>(count.get<bool>() ? 1 : 0, available);
    }
    if (count.is_number_unsigned()) {
        return static_cast<size_t>(std::min<uint64_t>(count.get<uint64_t>(), available));
    }
    if (count.is_number_integer()) {
        auto n = count.get<int64_t>();
        return n <= 0 ? 0 : static_cast<size_t>(std::min<uint64_t>(n, available));
    }
    // For example, "count": 2.7 with 5 entries available truncates to 2, -0.5 gives 0, and 1e30
    // gives 5.
    if (count.is_number_float()) {
        double n = std::trunc(count.get<double>());
        return n <= 0                                ? 0
               : n >= static_cast<double>(available) ? available
                                                     : static_cast<size_t>(n);
    }
    return std::nullopt;
}

// One entry of "results": adds its first room; false when the entry has a shape the portal
// never sends.
bool readEntry(const json& entry, std::vector<RoomResource>& out) {
    if (entry.is_null()) {
        return true;
    }
    if (!entry.is_object()) {
        return false;
    }
    auto it = entry.find("roomResources");
    // A missing, null or empty "roomResources" is a device without a room: it adds nothing and is
    // not an error.
    if (it == entry.end() || it->is_null() ||
        ((it->is_array() || it->is_object()) && it->empty())) {
        return true;
    }
    if (!it->is_array()) {
        return false;
    }
    // Not empty here, so front() is in range; only the first room of each device is taken.
    const json& first = it->front();
    if (!first.is_object()) {
        return false;
    }
    auto name = first.find("name");
    auto email = first.find("email");
    if (name == first.end() || !name->is_string() || email == first.end() || !email->is_string()) {
        return false;
    }
    out.push_back({name->get<std::string>(), email->get<std::string>()});
    return true;
}

}  // namespace

bool operator<(const RoomResource& a, const RoomResource& b) {
    return a.name < b.name;
}

std::optional<std::vector<RoomResource>> readRoomList(const std::string& body) {
    json doc = json::parse(body, nullptr, false);
    // With exceptions off, bad text yields a discarded value instead of throwing.
    if (doc.is_discarded() || !doc.is_object()) {
        return std::nullopt;
    }
    const json* results = nullptr;
    auto it = doc.find("results");
    if (it != doc.end() && !it->is_null()) {
        results = &*it;
    }
    // When "results" is missing, null or not an array, SIZE_MAX leaves "count" uncapped, so it is
    // only checked for type. {"count":0,"results":{}} then gives an empty list, while
    // {"count":2,"results":{}} fails below.
    auto n = entriesToRead(doc, results && results->is_array() ? results->size() : SIZE_MAX);
    if (!n) {
        return std::nullopt;
    }
    std::vector<RoomResource> rooms;
    if (*n == 0 || !results) {
        return rooms;
    }
    if (!results->is_array()) {
        return std::nullopt;
    }
    // *n never exceeds the array's size, so indexing stays in range.
    for (size_t i = 0; i < *n; ++i) {
        if (!readEntry((*results)[i], rooms)) {
            return std::nullopt;
        }
    }
    return rooms;
}

void mergeRooms(std::vector<RoomResource>& rooms, std::vector<RoomResource> more) {
    rooms.insert(rooms.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
    // The stable sort keeps held entries before appended ones of the same name, so unique keeps
    // the held one: holding {"A","a@x"} and merging {"A","b@x"} leaves a@x.
    std::stable_sort(rooms.begin(), rooms.end());
    auto sameName = [](const RoomResource& a, const RoomResource& b) { return a.name == b.name; };
    rooms.erase(std::unique(rooms.begin(), rooms.end(), sameName), rooms.end());
}

std::string presenceReport(const std::string& roomId, int numberOfPeople) {
    json report = {{"room", roomId},
                   {"number_of_people", numberOfPeople},
                   {"type", "generic"},
                   {"presence", numberOfPeople >= 1}};
    return report.dump();
}
