#pragma once
// The portal client both programs use: token, room list and presence report over HTTPS.

#include <map>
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
    // Adds the rooms of the account's devices to `rooms`; true when the list was read.
    bool requestRooms();
    // Reports the room's presence for the given people count; true when the portal took it. On
    // failure asks for a new token, unless the loop's end request ended the report.
    bool postPresence(int numberOfPeople);

    std::string accessToken;
    std::vector<RoomResource> rooms;  // sorted by name, one entry per name
    bool portalOk = true;             // the last request succeeded
    bool noInternet = false;          // the last token request got no response at all

private:
    // One request with the answer bounds of the portal's requests; of an answer that is not a
    // success only errorBodyBytes are read.
    ofHttpResponse send(const std::string& path, ofHttpRequest::Method method,
                        const std::string& body, const std::map<std::string, std::string>& headers,
                        const std::string& contentType = "", size_t errorBodyBytes = 0);
    std::string bearer() const { return "Bearer " + accessToken; }

    ofURLFileLoader& urlLoader;
    const SavedSettings& settings;
    StatusLine statusLine;
};

// "Basic " and the Base64 text of "user:password" (RFC 7617).
std::string basicAuthorization(const std::string& user, const std::string& password);
