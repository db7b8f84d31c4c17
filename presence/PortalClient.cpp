#include "PortalClient.h"

#include <openssl/evp.h>

#include "ofLog.h"
#include "ofUtils.h"

namespace {

constexpr size_t kTokenOffset = 18;
constexpr size_t kTokenLength = 30;
// The most of an answer the client takes. A real account's room list is well under it; parsed
// whole, a list takes up to about 40 times its size in memory (one of empty entries), so the
// service, at about 15 MiB, peaks near 36 MiB with it: under 64 MiB whatever the portal sends.
constexpr size_t kAnswerBytes = 512 * 1024;
// Of a failed report's answer only this much is read, for the log; a portal may answer megabytes.
constexpr size_t kLoggedAnswerBytes = 1000;

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

std::string bodyText(const ofHttpResponse& response) {
    return std::string(response.data.getData(), response.data.size());
}

// The answer as far as it was read, and a marker saying where it was cut; or, when no answer
// came, the transfer's reason.
std::string loggedAnswer(const ofHttpResponse& response) {
    if (response.status < 0) {
        return response.error;
    }
    std::string text = bodyText(response);
    if (response.bodyCut) {
        text += " [cut after " + std::to_string(response.data.size());
        if (response.fullBodyBytes >= 0) {
            text += " of " + std::to_string(response.fullBodyBytes);
        }
        text += " bytes]";
    }
    return text;
}

// ": " and why no response came, when the loader said.
std::string noResponseReason(const ofHttpResponse& response) {
    return response.error.empty() ? "" : ": " + response.error;
}

}  // namespace

std::string basicAuthorization(const std::string& user, const std::string& password) {
    std::string plain = user + ":" + password;
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&encoded[0]),
                            reinterpret_cast<const unsigned char*>(plain.data()),
                            static_cast<int>(plain.size()));
    encoded.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return "Basic " + encoded;
}

PortalClient::PortalClient(ofURLFileLoader& urlLoader, const SavedSettings& settings,
                           StatusLine statusLine)
    : urlLoader(urlLoader), settings(settings), statusLine(statusLine) {}

ofHttpResponse PortalClient::send(const std::string& path, ofHttpRequest::Method method,
                                  const std::string& body,
                                  const std::map<std::string, std::string>& headers,
                                  const std::string& contentType, size_t errorBodyBytes) {
    ofHttpRequest request;
    request.url = std::string("https://") + portalHost + path;
    request.method = method;
    request.body = body;
    request.headers = headers;
    request.contentType = contentType;
    request.maxBodyBytes = kAnswerBytes;
    request.maxErrorBodyBytes = errorBodyBytes;
    return urlLoader.handleRequest(request);
}

bool PortalClient::requestToken() {
    ofLogNotice() << ofGetTimestampString() << " SENDING TOKEN REQUEST";
    noInternet = false;
    ofHttpResponse response =
        send("/api/token/", ofHttpRequest::POST, "grant_type=client_credentials",
             {{"Authorization", basicAuthorization(settings.clientID, settings.secret)}});
    if (statusLine == StatusLine::logged) {
        ofLogNotice() << ofGetTimestampString() << " STATUS: " << response.status;
    }
    if (isSuccess(response.status)) {
        std::string body = bodyText(response);
        if (body.size() >= kTokenOffset) {
            // At most 30 bytes: fewer when the body ends sooner.
            accessToken = body.substr(kTokenOffset, kTokenLength);
            tokenOwner = Credentials{settings.clientID, settings.secret};
            portalOk = true;
            return true;
        }
        ofLogError() << ofGetTimestampString() << " TOKEN RESPONSE TOO SHORT";
    } else if (response.stopped) {
        // The service is stopping: no failure of the portal's.
    } else if (response.status < 0) {
        noInternet = true;
        ofLogError() << ofGetTimestampString() << " NO INTERNET CONNECTION"
                     << noResponseReason(response);
    } else {
        ofLogError() << ofGetTimestampString() << " CREDENTIALS NOT AUTHORISED";
    }
    accessToken = "";
    tokenOwner.reset();
    portalOk = false;
    return false;
}

bool PortalClient::requestRooms() {
    ofLogNotice() << ofGetTimestampString() << " SENDING ROOMS REQUEST";
    ofHttpResponse response =
        send("/api/v1.0/devices/", ofHttpRequest::GET, "", {{"Authorization", bearer()}});
    if (!isSuccess(response.status)) {
        portalOk = false;
        return false;
    }
    auto received = readRoomList(bodyText(response));
    if (!received) {
        portalOk = false;
        return false;
    }
    if (roomsOwner != tokenOwner) {
        rooms.clear();  // another account's rooms are not this one's
    }
    mergeRooms(rooms, std::move(*received));
    roomsOwner = tokenOwner;
    portalOk = true;
    return true;
}

bool PortalClient::postPresence(int numberOfPeople) {
    ofLogNotice() << ofGetTimestampString() << " SENDING POST TRACKING REQUEST";
    std::string report = presenceReport(settings.roomId, numberOfPeople);
    ofLogNotice() << ofGetTimestampString() << " " << report;
    ofHttpResponse response = send("/api/v1.0/accessories/presence/", ofHttpRequest::POST, report,
                                   {{"Accept", "application/json"}, {"Authorization", bearer()}},
                                   "application/json", kLoggedAnswerBytes);
    if (isSuccess(response.status)) {
        portalOk = true;
        return true;
    }
    portalOk = false;
    // A stop ended it: nothing failed, and no new request may hold the stop.
    if (response.stopped) {
        return false;
    }
    ofLogError() << ofGetTimestampString() << " POST ERROR: " << response.status << " "
                 << loggedAnswer(response);
    requestToken();
    return false;
}
