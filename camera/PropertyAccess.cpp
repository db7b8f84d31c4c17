/*
 * Runs each extension-unit property call on a worker thread and waits at most kPropertyTimeoutMs
 * for it. Caller and worker share a heap flag and lock: whichever side takes the lock first
 * decides whether the result is delivered or abandoned, so a late driver return never writes into
 * the caller's promise or out-parameters. A camera whose call timed out is marked in hungLinks and
 * gets E_ABORT at once until that call comes back.
 */
#include "PropertyAccess.h"

#include "CSLock.h"
#include "HungCalls.h"
#include "MediaSourceCache.h"
#include "TextOut.h"
#include "TickWait.h"
#include "WorkerThreads.h"

#include <ksmedia.h>

#include <cstring>
#include <future>
#include <new>
#include <system_error>

namespace {

const DWORD kPropertyTimeoutMs = 5000;

KSP_NODE nodeRequest(const GUID& set, ULONG id, ULONG flags, ULONG nodeId) {
    KSP_NODE request;
    // The whole request is zeroed first, so every field not set below is zero.
    std::memset(&request, 0, sizeof(request));
    request.Property.Set = set;
    request.Property.Id = id;
    request.Property.Flags = flags;
    request.NodeId = nodeId;
    request.Reserved = 0;
    return request;
}

// Cameras (lower-cased links) with a property call still in the driver after its time-out.
// Never destroyed: a detached worker may still return from the driver at exit.
HungCalls& hungLinks() {
    static HungCalls* hung = new HungCalls;
    return *hung;
}

void KsPropertyThreadProc(bool* abandoned, CSLock* lock, std::promise<HRESULT>& result,
                          std::promise<void>& started, EUHandle* handle, GUID propertySet,
                          ULONG propertyId, bool get, ULONG nodeId, void* data, ULONG size,
                          ULONG* bytesReturned) {
    uint8_t* buffer = nullptr;
    if (abandoned == nullptr || lock == nullptr || handle == nullptr ||
        handle->control == nullptr || data == nullptr || bytesReturned == nullptr) {
        result.set_value(E_POINTER);
        started.set_value();
    } else if ((buffer = new (std::nothrow) uint8_t[size > 0 ? size : 1]) == nullptr) {
        printText("KsPropertyThreadProc: exit as no memory\n");
        result.set_value(E_OUTOFMEMORY);
        started.set_value();
    } else {
        *bytesReturned = 0;
        if (!get) {
            // The driver works on a private copy, so a call that returns after the time-out writes
            // nothing into the caller's data.
            std::memcpy(buffer, data, size);
        }
        KSP_NODE request = nodeRequest(
            propertySet, propertyId,
            (get ? KSPROPERTY_TYPE_GET : KSPROPERTY_TYPE_SET) | KSPROPERTY_TYPE_TOPOLOGY, nodeId);
        // Signalled just before the driver call, so the caller starts timing only once the request
        // is about to be sent.
        started.set_value();
        ULONG returned = 0;
        HRESULT hr = handle->control->KsProperty(reinterpret_cast<PKSPROPERTY>(&request),
                                                 sizeof(request), buffer, size, &returned);
        lock->lock();
        // Read under the lock the caller holds while setting abandoned; once it is true, the
        // worker no longer touches result, data or bytesReturned.
        const bool late = *abandoned;
        if (!late) {
            *bytesReturned = returned;
            // A get copies out only on success with exactly size bytes returned; a shorter reply
            // leaves data unchanged.
            if (get && SUCCEEDED(hr) && returned == size) {
                std::memcpy(data, buffer, size);
            }
            result.set_value(hr);
        }
        lock->unlock();
        if (late) {
            // The worker that comes back late lifts the camera's mark, so later calls on it run
            // again.
            hungLinks().clear(lowerCaseLink(handle->symbolicLink));
        }
    }
    if (abandoned != nullptr && lock != nullptr) {
        waitForAbandoned(lock, abandoned);
        delete lock;
    }
    // Releases the reference that sendKsProperty took before starting the thread.
    releaseEUHandle(handle, false);
    delete[] buffer;
}

}  // namespace

HRESULT PropertyAccess::findExtensionNode(IKsTopologyInfo* topology, ULONG* nodeId, GUID xuGuid) {
    if (topology == nullptr || nodeId == nullptr) {
        return E_POINTER;
    }
    DWORD numNodes = 0;
    HRESULT hr = topology->get_NumNodes(&numNodes);
    if (FAILED(hr)) {
        return hr;
    }
    if (numNodes == 0) {
        printText("Error no nodes\n");
        return E_FAIL;
    }
    HRESULT result = E_FAIL;
    for (DWORD i = 0; i < numNodes; ++i) {
        result = E_FAIL;
        GUID type;
        // Only device-specific nodes are tried. result is reset on each pass, so the returned
        // error belongs to the last node: E_FAIL if it is not device-specific, else its creation
        // or support-query result.
        if (FAILED(topology->get_NodeType(i, &type)) || type != KSNODETYPE_DEV_SPECIFIC) {
            continue;
        }
        IKsControl* control = nullptr;
        hr = topology->CreateNodeInstance(i, IID_IKsControl, reinterpret_cast<void**>(&control));
        if (FAILED(hr) || control == nullptr) {
            result = FAILED(hr) ? hr : E_FAIL;
            continue;
        }
        // The first device-specific node that accepts a set-support query for xuGuid is returned.
        KSP_NODE request =
            nodeRequest(xuGuid, 0, KSPROPERTY_TYPE_SETSUPPORT | KSPROPERTY_TYPE_TOPOLOGY, i);
        ULONG returned = 0;
        hr = control->KsProperty(reinterpret_cast<PKSPROPERTY>(&request), sizeof(request), nullptr,
                                 0, &returned);
        control->Release();
        result = hr;
        if (SUCCEEDED(hr)) {
            *nodeId = i;
            return hr;
        }
    }
    return result;
}

HRESULT PropertyAccess::sendKsProperty(EUHandle* handle, ULONG propertyId, GUID propertySet,
                                       bool get, ULONG nodeId, void* data, ULONG size,
                                       ULONG* bytesReturned) {
    if (handle == nullptr || handle->control == nullptr) {
        return E_POINTER;
    }
    if (!MediaSourceCache::hasMediaSource(handle->symbolicLink)) {
        printText("Invalid handle\n");
        return E_FAIL;
    }
    const std::string link = lowerCaseLink(handle->symbolicLink);
    // A camera with an earlier call still in the driver is refused without starting a thread.
    if (hungLinks().has(link)) {
        if (bytesReturned != nullptr) {
            *bytesReturned = 0;
        }
        return E_ABORT;
    }

    std::promise<HRESULT> result;
    std::promise<void> started;
    std::future<HRESULT> resultFuture = result.get_future();
    std::future<void> startedFuture = started.get_future();
    bool* abandoned = new (std::nothrow) bool(false);
    if (abandoned == nullptr) {
        return E_OUTOFMEMORY;
    }
    CSLock* lock = new (std::nothrow) CSLock;
    if (lock == nullptr) {
        delete abandoned;
        return E_OUTOFMEMORY;
    }
    // The worker owns this extra reference; it is taken back here if the thread cannot be created.
    ++handle->refCount;
    std::thread worker;
    try {
        worker = WorkerThreads::start([=, &result, &started] {
            KsPropertyThreadProc(abandoned, lock, result, started, handle, propertySet, propertyId,
                                 get, nodeId, data, size, bytesReturned);
        });
    } catch (const std::system_error&) {
        --handle->refCount;
        delete lock;
        delete abandoned;
        return E_FAIL;
    }

    startedFuture.wait();
    bool inTime = waitForTicks(resultFuture, kPropertyTimeoutMs);
    lock->lock();
    *abandoned = true;
    // Decided under the lock, so that the worker clears the mark only after it was set.
    inTime = inTime || resultFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    // A result set after the timed wait but before the lock was taken still counts as in time, and
    // then the worker is joined rather than detached.
    if (!inTime) {
        hungLinks().mark(link);
    }
    lock->unlock();
    HRESULT hr = inTime ? resultFuture.get() : E_ABORT;
    if (inTime) {
        worker.join();
    } else {
        printText("Warning: KsProperty Timeout at %d ms, detaching the thread...\n",
                  static_cast<int>(kPropertyTimeoutMs));
        // The detached worker sees abandoned set, so it never touches result again; it deletes the
        // lock itself.
        worker.detach();
    }
    return hr;
}
