#pragma once
// The portal client both programs use: token, room list and presence report over HTTPS.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PortalMessages.h"
#include "SavedSettings.h"
#include "ofURLFileLoader.h"
#include "pelorin_build_settings.h"

// Host name of the portal's REST interface.
inline constexpr char portalHost[] = PELORIN_PORTAL_HOST;

class PortalClient {
public:
    // The service logs the token response's status; the wizard does not.
    enum class StatusLine { logged, notLogged };

    // Works on the caller's URL loader and settings (credentials and roomId), which outlive it.
    PortalClient(ofURLFileLoader& urlLoader, const SavedSettings& settings, StatusLine statusLine);

    // Exchanges clientID and secret for accessToken; true when a token came. A request that the
    // loop's end request ended logs no failure.
    bool requestToken();
    // Reads the rooms of the account's devices with accessToken; true when the list was read.
    // They join `rooms` when it was read with the same credentials, else take its place.
    bool requestRooms();
    // Reports the room's presence for the given people count; true when the portal took it. On
    // failure asks for a new token, unless the loop's end request ended the report.
    bool postPresence(int numberOfPeople);

    std::string accessToken;
    std::vector<RoomResource> rooms;  // sorted by name, one entry per name
    bool portalOk = true;             // the last request succeeded
    bool noInternet = false;          // the last token request got no response at all

    // True when `rooms` was read with a token issued for these credentials.
    bool roomsBelongTo(const std::string& clientID, const std::string& secret) const {
        return roomsOwner == Credentials{clientID, secret};
    }

private:
    struct Credentials {
        std::string clientID;
        std::string secret;
        bool operator==(const Credentials& o) const {
            return clientID == o.clientID && secret == o.secret;
        }
        bool operator!=(const Credentials& o) const { return !(*this == o); }
    };
    // One request with the answer bounds of the portal's requests; of an answer that is not a
    // success only errorBodyBytes are read.
    ofHttpResponse send(const std::string& path, ofHttpRequest::Method method,
                        const std::string& body, const std::map<std::string, std::string>& headers,
                        const std::string& contentType = "", size_t errorBodyBytes = 0);
    std::string bearer() const { return "Bearer " + accessToken; }

    ofURLFileLoader& urlLoader;
    const SavedSettings& settings;
    StatusLine statusLine;
    // Whose credentials accessToken was issued for, and whose token read `rooms`: a room list
    // belongs to one account.
    std::optional<Credentials> tokenOwner;
    std::optional<Credentials> roomsOwner;
};

// "Basic " and the Base64 text of "user:password" (RFC 7617).
std::string basicAuthorization(const std::string& user, const std::string& password);
