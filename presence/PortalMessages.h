#pragma once
// The portal's rooms and presence report, as the portal client reads and writes them.

#include <optional>
#include <string>
#include <vector>

struct RoomResource {
    std::string name;   // display name
    std::string email;  // e-mail identifier; the roomId of a presence report
};

// Rooms are ordered by name alone, byte by byte as unsigned bytes.
bool operator<(const RoomResource& a, const RoomResource& b);

// The rooms of a device list body ({"count": n, "results": [{"roomResources": [...]}]}), or
// nothing when the body is not of that shape. Looks at no more entries than "results" holds.
std::optional<std::vector<RoomResource>> readRoomList(const std::string& body);

// Appends `more` to `rooms`, then sorts by name keeping the first entry of each name.
void mergeRooms(std::vector<RoomResource>& rooms, std::vector<RoomResource> more);

// The presence report for a room and people count as compact JSON with its keys in byte order.
std::string presenceReport(const std::string& roomId, int numberOfPeople);
