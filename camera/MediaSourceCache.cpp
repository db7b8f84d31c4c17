/*
 * Keeps one Media Foundation media source per camera device identifier, plus a map from
 * lower-cased symbolic links to those identifiers, both under cacheLock. getMediaSource returns
 * the cached source with an added reference, or activates and caches a new one.
 * shutDownMediaSource finds the source through the link, shuts it down on a worker thread and
 * removes both entries. A shut-down that outlasts the time-out is left to its thread and marks the
 * camera, and no new source of that camera is activated until the thread clears the mark.
 */
#include "MediaSourceCache.h"

#include "CSLock.h"
#include "HungCalls.h"
#include "TextOut.h"
#include "TickWait.h"
#include "WorkerThreads.h"

#include <cctype>
#include <future>
#include <new>
#include <system_error>

// Entered around every access of both maps.
CRITICAL_SECTION cacheLock;
std::map<std::string, IMFMediaSource*> mediaSourceCache;
std::map<std::string, std::string> deviceCache;

namespace {

const DWORD kShutDownTimeoutMs = 1000;

// Initialises cacheLock when this file's statics are constructed and deletes it when they are
// destroyed.
struct CacheLockLifetime {
    CacheLockLifetime() { InitializeCriticalSection(&cacheLock); }
    ~CacheLockLifetime() { DeleteCriticalSection(&cacheLock); }
} cacheLockLifetime;

// Cameras (device identifiers) whose media source is still shutting down after the time-out.
// While one is, no new source of that camera is activated: each would be shut down again at the
// next failure and leave one more blocked thread behind.
// Never destroyed: a detached worker may still return from the driver at exit.
HungCalls& hungShutDowns() {
    static HungCalls* hung = new HungCalls;
    return *hung;
}

// Shares lock and abandoned with the waiting caller; which side acts on the promise and on the
// hung mark is decided under that lock.
void shutDownMediaSourceThreadProc(IMFMediaSource* source, CSLock* lock, bool* abandoned,
                                   std::promise<void>& done, const std::string& deviceId) {
    source->Shutdown();
    source->Release();
    lock->lock();
    const bool late = *abandoned;
    if (!late) {
        // done lives on the caller's stack, so it is touched only while the caller has not yet set
        // abandoned under the same lock.
        done.set_value();
    }
    lock->unlock();
    // A late worker clears the mark itself once Shutdown has returned, which lets the camera's
    // sources be activated again.
    if (late) {
        hungShutDowns().clear(deviceId);
    }
    waitForAbandoned(lock, abandoned);
    // The worker deletes the lock, because it may outlive the caller that allocated it.
    delete lock;
}

}  // namespace

// The unsigned char cast keeps negative char values out of tolower. Links are stored and looked up
// only in this form, so case never matters.
std::string lowerCaseLink(const std::string& link) {
    std::string lower = link;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

IMFMediaSource* MediaSourceCache::getMediaSource(std::string deviceId, std::string symbolicLink,
                                                 IMFActivate* source) {
    EnterCriticalSection(&cacheLock);
    auto cached = mediaSourceCache.find(deviceId);
    // An entry whose pointer is null is treated as no cached source.
    if (cached != mediaSourceCache.end() && cached->second != nullptr) {
        IMFMediaSource* mediaSource = cached->second;
        mediaSource->AddRef();
        LeaveCriticalSection(&cacheLock);
        return mediaSource;
    }
    // A camera whose shut-down is still blocked gets no new source; the caller sees the same null
    // as for a failed activation.
    if (hungShutDowns().has(deviceId)) {
        LeaveCriticalSection(&cacheLock);
        return nullptr;
    }
    printText("creating new MF source for dev %s\n", deviceId.c_str());
    IMFMediaSource* mediaSource = nullptr;
    // Activation runs under cacheLock, so a second caller for the same camera waits and then finds
    // the cached source.
    HRESULT hr = source->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&mediaSource));
    if (FAILED(hr) || mediaSource == nullptr) {
        printText(
            "ActivateObject() failed. Did CoInitialize(NULL) called at the start of this "
            "thread?\n");
        LeaveCriticalSection(&cacheLock);
        return nullptr;
    }
    mediaSourceCache[deviceId] = mediaSource;
    deviceCache[lowerCaseLink(symbolicLink)] = deviceId;
    // One reference stays with the cache and this one goes to the caller, who must release it.
    mediaSource->AddRef();
    LeaveCriticalSection(&cacheLock);
    return mediaSource;
}

bool MediaSourceCache::hasMediaSource(const std::string& symbolicLink) {
    EnterCriticalSection(&cacheLock);
    auto device = deviceCache.find(lowerCaseLink(symbolicLink));
    bool cached = device != deviceCache.end() && mediaSourceCache.count(device->second) != 0;
    LeaveCriticalSection(&cacheLock);
    return cached;
}

void shutDownMediaSource(std::string symbolicLink) {
    const std::string link = lowerCaseLink(symbolicLink);
    EnterCriticalSection(&cacheLock);
    auto device = deviceCache.find(link);
    if (device == deviceCache.end()) {
        LeaveCriticalSection(&cacheLock);
        return;
    }
    const std::string deviceId = device->second;
    auto cached = mediaSourceCache.find(deviceId);
    if (cached != mediaSourceCache.end()) {
        std::promise<void> done;
        std::future<void> doneFuture = done.get_future();
        // Allocated on the heap so that they outlive this call when the worker is detached.
        bool* abandoned = new (std::nothrow) bool(false);
        CSLock* lock = new (std::nothrow) CSLock;
        std::thread worker;
        if (abandoned != nullptr && lock != nullptr && cached->second != nullptr) {
            IMFMediaSource* source = cached->second;
            try {
                worker = WorkerThreads::start([source, lock, abandoned, &done, deviceId] {
                    shutDownMediaSourceThreadProc(source, lock, abandoned, done, deviceId);
                });
            } catch (const std::system_error&) {
                // Handled below like a missing flag: released without the shut-down.
            }
        }
        if (worker.joinable()) {
            bool inTime = waitForTicks(doneFuture, kShutDownTimeoutMs);
            // The re-check under the lock also counts as in time a worker that fulfilled done
            // after the wait ended but before abandoned was set, so that camera is not marked.
            lock->lock();
            *abandoned = true;
            // Decided under the lock, so that the worker clears the mark only after it was set.
            inTime =
                inTime || doneFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            if (!inTime) {
                hungShutDowns().mark(deviceId);
            }
            lock->unlock();
            if (inTime) {
                // In time means the worker has fulfilled done, so the join returns once the worker
                // finishes.
                worker.join();
            } else {
                printText("shutDownMediaSource: shutdown timeout in %d ms !!!\n",
                          static_cast<int>(kShutDownTimeoutMs));
                // The detached worker still holds the source and the lock; it releases the source
                // and clears the mark when Shutdown returns.
                worker.detach();
            }
        } else {
            // Without a worker the cache's reference is released without calling Shutdown.
            printText("shutDownMediaSource: we have no memory or invalid ptr %p !!!\n",
                      static_cast<void*>(cached->second));
            if (cached->second != nullptr) {
                cached->second->Release();
                cached->second = nullptr;
            }
            delete lock;
            delete abandoned;
        }
        // Erased on every path, so the next getMediaSource activates a fresh source unless the
        // camera is marked.
        mediaSourceCache.erase(cached);
    }
    // The link entry is removed even when no source was cached for its device.
    deviceCache.erase(device);
    LeaveCriticalSection(&cacheLock);
}
