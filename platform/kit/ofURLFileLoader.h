#pragma once
// Synchronous HTTP(S) requests over libcurl. Peer and host-name verification are always on;
// redirects are followed (from https only to https); nothing of a request (headers, body) is
// ever logged. A transfer gives up when the loop is asked to end, when it moved less than a byte
// a second over the last 60 s of the kit clock, or when it is not done after 5 minutes of it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "ofEvents.h"
#include "ofFileUtils.h"

class ofHttpRequest {
public:
    enum Method { GET, POST };

    ofHttpRequest();
    ofHttpRequest(const std::string& url, const std::string& name, bool saveTo = false);

    std::string url;
    std::string name;
    bool saveTo = false;  // write the body to the file `name` (data folder)
    std::map<std::string, std::string> headers;
    std::string body;         // sent with POST
    std::string contentType;  // empty: libcurl's default for POST data
    Method method = GET;
    std::size_t timeoutSeconds = 0;  // 0: no time limit
    // What a peer can make the program hold: a success answer (2xx) whose body passes
    // maxBodyBytes fails the request ("answer too large"); of any other answer only the first
    // maxErrorBodyBytes of the body are read, and the transfer ends there.
    std::size_t maxBodyBytes = 64u * 1024 * 1024;
    std::size_t maxErrorBodyBytes = 64u * 1024 * 1024;

    int getId() const { return id; }

private:
    int id;
};

class ofHttpResponse {
public:
    ofHttpResponse() = default;
    ofHttpResponse(const ofHttpRequest& request, const ofBuffer& data, int status,
                   const std::string& error);
    ofHttpResponse(const ofHttpRequest& request, int status, const std::string& error);

    operator ofBuffer&() { return data; }

    ofHttpRequest request;
    ofBuffer data;
    int status = 0;              // the HTTP status; -1 when no response came
    std::string error;           // why no response came
    bool bodyCut = false;        // `data` is the start of a body longer than maxErrorBodyBytes
    int64_t fullBodyBytes = -1;  // the cut body's length as the answer announced it; -1: none
    bool stopped = false;        // no response came because the loop was asked to end
};

class ofURLFileLoader {
public:
    ofURLFileLoader();
    ofHttpResponse get(const std::string& url);
    ofHttpResponse handleRequest(const ofHttpRequest& request);
};

ofHttpResponse ofLoadURL(const std::string& url);

// Listeners of asynchronous loads' responses.
ofEvent<ofHttpResponse>& ofURLResponseEvent();

template <class T>
void ofRegisterURLNotification(T* listener) {
    ofURLResponseEvent().add<T>(listener, &T::urlResponse);
}
template <class T>
void ofUnregisterURLNotification(T* listener) {
    ofURLResponseEvent().removeOwner(listener);
}
