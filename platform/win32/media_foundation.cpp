// Media Foundation and Kernel Streaming over the device host: attribute stores, the
// enumeration of video-capture sources, activation into media sources, their topology and the
// property calls on a node.

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device_host_internal.h"
#include "ks.h"
#include "ksmedia.h"
#include "ksproxy.h"
#include "mfapi.h"
#include "mfidl.h"
#include "vidcap.h"
#include "win32_test_controls.h"
#include "win_base.h"

namespace {

// Orders GUIDs by their raw bytes so they can key a std::map. The order means nothing, but it is
// consistent, and lookup needs only that.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
        return std::memcmp(&a, &b, sizeof a) < 0;
    }
};

// Reference counting shared by the objects below; the object deletes itself at zero.
class RefCounted {
public:
    // Each object's construction and destruction is reported once through comObjectCreated and
    // comObjectDestroyed.
    RefCounted() { win32::comObjectCreated(); }
    virtual ~RefCounted() { win32::comObjectDestroyed(); }
    ULONG addRef() { return ++refs_; }
    ULONG release() {
        ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    // Starts at 1 because the creator holds the first reference, so a new object is handed out
    // with no extra AddRef.
    std::atomic<ULONG> refs_{1};
};

// Implements IMFAttributes for any Base derived from it and keeps the values in a GUID-keyed map
// guarded by one mutex. A subclass can widen QueryInterface through isOwnInterface.
template <class Base>
class AttributeStore : public Base, public RefCounted {
public:
    // type decides which one of number, guid or text holds the value. The setters reset the whole
    // Value first, so no field from an earlier type is left behind.
    struct Value {
        MF_ATTRIBUTE_TYPE type = MF_ATTRIBUTE_UINT32;
        UINT32 number = 0;
        GUID guid{};
        std::wstring text;
    };

    // Each accepted IID yields the same Base pointer, which also serves for IUnknown and
    // IMFAttributes because Base derives from them. A successful query adds one reference for the
    // caller.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_IMFAttributes || isOwnInterface(riid)) {
            *object = static_cast<Base*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    // The key is looked up before the pointer is checked, so a missing key gives
    // MF_E_ATTRIBUTENOTFOUND even when type is null.
    HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) {
            return MF_E_ATTRIBUTENOTFOUND;
        }
        if (!type) {
            return E_POINTER;
        }
        *type = it->second.type;
        return S_OK;
    }
    // A key stored under a different type gives MF_E_INVALIDTYPE, and an absent key gives
    // MF_E_ATTRIBUTENOTFOUND. GetGUID and the string getters follow the same rule.
    HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const Value* v = find(key, MF_ATTRIBUTE_UINT32);
        if (!v) {
            return values_.count(key) ? MF_E_INVALIDTYPE : MF_E_ATTRIBUTENOTFOUND;
        }
        if (!value) {
            return E_POINTER;
        }
        *value = v->number;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const Value* v = find(key, MF_ATTRIBUTE_GUID);
        if (!v) {
            return values_.count(key) ? MF_E_INVALIDTYPE : MF_E_ATTRIBUTENOTFOUND;
        }
        if (!value) {
            return E_POINTER;
        }
        *value = v->guid;
        return S_OK;
    }
    // The length counts characters without the terminator: "abc" gives 3, while GetString needs a
    // size of 4 for it.
    HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const Value* v = find(key, MF_ATTRIBUTE_STRING);
        if (!v) {
            return values_.count(key) ? MF_E_INVALIDTYPE : MF_E_ATTRIBUTENOTFOUND;
        }
        if (!length) {
            return E_POINTER;
        }
        *length = static_cast<UINT32>(v->text.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size,
                                        UINT32* length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const Value* v = find(key, MF_ATTRIBUTE_STRING);
        if (!v) {
            return values_.count(key) ? MF_E_INVALIDTYPE : MF_E_ATTRIBUTENOTFOUND;
        }
        if (!value) {
            return E_POINTER;
        }
        // size is counted in characters and must include the terminator. For "abc", a size of 3
        // fails with ERROR_INSUFFICIENT_BUFFER, and a size of 4 copies four WCHARs.
        if (size < v->text.size() + 1) {
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        }
        std::memcpy(value, v->text.c_str(), (v->text.size() + 1) * sizeof(WCHAR));
        if (length) {
            *length = static_cast<UINT32>(v->text.size());
        }
        return S_OK;
    }
    // Both out pointers are checked before locking. The caller owns the CoTaskMemAlloc copy and
    // frees it with CoTaskMemFree.
    HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value,
                                                 UINT32* length) override {
        if (!value || !length) {
            return E_POINTER;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        const Value* v = find(key, MF_ATTRIBUTE_STRING);
        if (!v) {
            return values_.count(key) ? MF_E_INVALIDTYPE : MF_E_ATTRIBUTENOTFOUND;
        }
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((v->text.size() + 1) * sizeof(WCHAR)));
        if (!copy) {
            return E_OUTOFMEMORY;
        }
        std::memcpy(copy, v->text.c_str(), (v->text.size() + 1) * sizeof(WCHAR));
        *value = copy;
        *length = static_cast<UINT32>(v->text.size());
        return S_OK;
    }
    // Deleting a key that is not present still succeeds.
    HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.erase(key);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteAllItems() override {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.clear();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // operator[] inserts the key if it is new, and the reset below clears any earlier value of
        // another type.
        Value& v = values_[key];
        v = Value();
        v.type = MF_ATTRIBUTE_UINT32;
        v.number = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Value& v = values_[key];
        v = Value();
        v.type = MF_ATTRIBUTE_GUID;
        v.guid = value;
        return S_OK;
    }
    // A null string is refused before the lock is taken, so any existing value under the key stays
    // unchanged.
    HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override {
        if (!value) {
            return E_POINTER;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        Value& v = values_[key];
        v = Value();
        v.type = MF_ATTRIBUTE_STRING;
        v.text = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override {
        if (!count) {
            return E_POINTER;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        *count = static_cast<UINT32>(values_.size());
        return S_OK;
    }

protected:
    // Lets a subclass accept one more IID. The default accepts nothing beyond IUnknown and
    // IMFAttributes.
    virtual bool isOwnInterface(REFIID) { return false; }

private:
    const Value* find(REFGUID key, MF_ATTRIBUTE_TYPE type) {
        auto it = values_.find(key);
        return it != values_.end() && it->second.type == type ? &it->second : nullptr;
    }

    std::mutex mutex_;
    std::map<GUID, Value, GuidLess> values_;
};

class Attributes : public AttributeStore<IMFAttributes> {};

// The result every activation returns when the device host cannot report the topology.
HRESULT notConnected() {
    return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
}

// A media source of one plug-in of a capture device; also its topology.
class MediaSource : public IMFMediaSource, public IKsTopologyInfo, public RefCounted {
public:
    // ref_ names the device, and nodes_ holds the node type GUIDs indexed by node id. Both stay
    // fixed for the life of the source.
    MediaSource(devices::DeviceRef ref, std::vector<devices::Guid> nodes)
        : ref_(std::move(ref)), nodes_(std::move(nodes)) {}

    // Each cast picks its own base subobject because of multiple inheritance. IKsControl is
    // refused on the source itself; property access comes only from node controls made by
    // CreateNodeInstance.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_IMFMediaSource) {
            *object = static_cast<IMFMediaSource*>(this);
        } else if (riid == IID_IKsTopologyInfo) {
            *object = static_cast<IKsTopologyInfo*>(this);
        } else if (riid == IID_IKsControl) {
            *object = nullptr;
            return E_NOINTERFACE;
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        addRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override {
        if (shutDown_) {
            return MF_E_SHUTDOWN;
        }
        if (!characteristics) {
            return E_POINTER;
        }
        *characteristics = 0x1;  // MFMEDIASOURCE_IS_LIVE
        return S_OK;
    }
    // exchange lets only the first call reach the device host, and later calls return
    // MF_E_SHUTDOWN. After it, GetCharacteristics, the topology methods and KsProperty on this
    // source's node controls all fail with MF_E_SHUTDOWN.
    HRESULT STDMETHODCALLTYPE Shutdown() override {
        if (shutDown_.exchange(true)) {
            return MF_E_SHUTDOWN;
        }
        // The camera may hold the shut-down up (a test's hanging fault); it succeeds all the same.
        win32::deviceHost().shutDownSource(ref_);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD* numNodes) override {
        if (shutDown_) {
            return MF_E_SHUTDOWN;
        }
        if (!numNodes) {
            return E_POINTER;
        }
        *numNodes = static_cast<DWORD>(nodes_.size());
        return S_OK;
    }
    // nodeId indexes nodes_ directly: with three nodes, ids 0 to 2 succeed and 3 gives
    // E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE get_NodeType(DWORD nodeId, GUID* nodeType) override {
        if (shutDown_) {
            return MF_E_SHUTDOWN;
        }
        if (!nodeType) {
            return E_POINTER;
        }
        if (nodeId >= nodes_.size()) {
            return E_INVALIDARG;
        }
        *nodeType = win32::toGuid(nodes_[nodeId]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD nodeId, REFIID iid, void** object) override;

    bool shutDown() const { return shutDown_; }
    const devices::DeviceRef& ref() const { return ref_; }

private:
    const devices::DeviceRef ref_;
    const std::vector<devices::Guid> nodes_;
    // Atomic because it is read without a lock by this source and by its node controls.
    std::atomic<bool> shutDown_{false};
};

// Property access to one node; holds its media source.
class NodeControl : public IKsControl, public RefCounted {
public:
    // Holding a reference keeps the raw source_ pointer valid for as long as this control lives,
    // even after the caller has released the source.
    NodeControl(MediaSource* source, DWORD node) : source_(source), node_(node) {
        source_->AddRef();
    }
    ~NodeControl() override { source_->Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_IKsControl) {
            *object = static_cast<IKsControl*>(this);
            addRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data,
                                         ULONG dataLength, ULONG* bytesReturned) override {
        if (!property) {
            return E_POINTER;
        }
        // The request must hold at least a KSPROPERTY. With KSPROPERTY_TYPE_TOPOLOGY it must be a
        // full KSP_NODE, and its NodeId then replaces the node this control was made for.
        if (propertyLength < sizeof(KSPROPERTY)) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
        }
        if (source_->shutDown()) {
            return MF_E_SHUTDOWN;
        }
        devices::PropertyCall call;
        call.set = win32::toDeviceGuid(property->Set);
        call.id = property->Id;
        call.flags = property->Flags;
        call.node = node_;
        if (property->Flags & KSPROPERTY_TYPE_TOPOLOGY) {
            if (propertyLength < sizeof(KSP_NODE)) {
                return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
            }
            call.node = reinterpret_cast<KSP_NODE*>(property)->NodeId;
        }
        // A SETSUPPORT request sends and receives no data, so data may be null and outSize is 0.
        bool support = (property->Flags & KSPROPERTY_TYPE_SETSUPPORT) != 0;
        bool get = (property->Flags & KSPROPERTY_TYPE_GET) != 0;
        if (!support && dataLength > 0 && !data) {
            return E_POINTER;
        }
        // Only a request that is neither GET nor SETSUPPORT forwards the caller's bytes. A GET
        // sends nothing and asks for up to dataLength bytes back.
        if (!support && !get && data) {
            call.data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + dataLength);
        }
        call.outSize = support ? 0 : dataLength;
        devices::PropertyAnswer answer = win32::deviceHost().property(source_->ref(), call);
        // bytesReturned is written whatever the status, so a GET with too small a buffer can
        // report the size it needs along with its failure code.
        if (bytesReturned) {
            *bytesReturned = answer.bytesReturned;
        }
        // At most dataLength bytes are copied, so an answer longer than the buffer is cut short
        // rather than written past its end.
        if (answer.status == devices::Status::ok && get && !support && data) {
            std::memcpy(data, answer.data.data(), std::min<size_t>(answer.data.size(), dataLength));
        }
        return win32::deviceHresult(answer.status);
    }
    // Methods and events are not supported on nodes, and both fail with ERROR_SET_NOT_FOUND.
    HRESULT STDMETHODCALLTYPE KsMethod(PKSPROPERTY, ULONG, LPVOID, ULONG, ULONG*) override {
        return HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE KsEvent(PKSPROPERTY, ULONG, LPVOID, ULONG, ULONG*) override {
        return HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
    }

private:
    MediaSource* source_;
    // The node used when the request does not carry the topology flag.
    DWORD node_;
};

// The output is cleared before the shutdown, range and IID checks, so every failure leaves it
// null. The new control's first reference goes to the caller, and the control also adds one
// reference to this source.
HRESULT STDMETHODCALLTYPE MediaSource::CreateNodeInstance(DWORD nodeId, REFIID iid, void** object) {
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    if (shutDown_) {
        return MF_E_SHUTDOWN;
    }
    if (nodeId >= nodes_.size()) {
        return E_INVALIDARG;
    }
    if (iid != IID_IKsControl && iid != IID_IUnknown) {
        return E_NOINTERFACE;
    }
    *object = static_cast<IKsControl*>(new NodeControl(this, nodeId));
    return S_OK;
}

// An enumerated device: the attributes that describe it, plus a media source that is created on
// first activation and cached in object_.
class Activate : public AttributeStore<IMFActivate> {
public:
    explicit Activate(devices::DeviceRef ref) : ref_(std::move(ref)) {}
    ~Activate() override {
        if (object_) {
            object_->Release();
        }
    }

    // COM must be initialised on the calling thread. A cached source is reused until it is shut
    // down, whether through ShutdownObject or its own Shutdown. After that, the topology is
    // fetched again and a fresh MediaSource replaces the old one. Each success adds a reference
    // for the caller.
    HRESULT STDMETHODCALLTYPE ActivateObject(REFIID riid, void** object) override {
        if (!object) {
            return E_POINTER;
        }
        *object = nullptr;
        if (!win32test::comInitializedOnThisThread()) {
            return CO_E_NOTINITIALIZED;
        }
        if (riid != IID_IMFMediaSource && riid != IID_IUnknown) {
            return E_NOINTERFACE;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!object_ || object_->shutDown()) {
            std::vector<devices::Guid> nodes;
            devices::Status status = win32::deviceHost().topology(ref_, &nodes);
            if (status != devices::Status::ok) {
                return notConnected();
            }
            if (object_) {
                object_->Release();
            }
            object_ = new MediaSource(ref_, nodes);
        }
        object_->AddRef();
        *object = static_cast<IMFMediaSource*>(object_);
        return S_OK;
    }
    // Shuts the cached source down before dropping it, so callers still holding it then get
    // MF_E_SHUTDOWN.
    HRESULT STDMETHODCALLTYPE ShutdownObject() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (object_) {
            object_->Shutdown();
            object_->Release();
            object_ = nullptr;
        }
        return S_OK;
    }
    // Drops only this object's reference without a shutdown, so a caller still holding the source
    // can keep using it.
    HRESULT STDMETHODCALLTYPE DetachObject() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (object_) {
            object_->Release();
            object_ = nullptr;
        }
        return S_OK;
    }

protected:
    bool isOwnInterface(REFIID riid) override { return riid == IID_IMFActivate; }

private:
    const devices::DeviceRef ref_;
    std::mutex mutex_;
    // Owns one reference of its own, released on replacement, ShutdownObject, DetachObject or
    // destruction.
    MediaSource* object_ = nullptr;
};

}  // namespace

// Starting and stopping Media Foundation need no state here and always succeed.
HRESULT MFStartup(ULONG, DWORD) {
    return S_OK;
}

HRESULT MFShutdown() {
    return S_OK;
}

// The caller receives the object's first reference; the size hint is ignored.
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32) {
    if (!attributes) {
        return E_POINTER;
    }
    *attributes = new Attributes();
    return S_OK;
}

// Both outputs are cleared first, so every failure after the pointer check leaves them empty. With
// no devices, the result is S_OK with a null array and a count of 0. Otherwise the caller owns the
// CoTaskMemAlloc array and one reference to each Activate.
HRESULT MFEnumDeviceSources(IMFAttributes* attributes, IMFActivate*** sources, UINT32* count) {
    if (!attributes || !sources || !count) {
        return E_POINTER;
    }
    *sources = nullptr;
    *count = 0;
    if (!win32test::comInitializedOnThisThread()) {
        return CO_E_NOTINITIALIZED;
    }
    GUID type{};
    if (FAILED(attributes->GetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, &type)) ||
        type != MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID) {
        return E_INVALIDARG;  // only video-capture devices exist here
    }
    std::vector<devices::SourceInfo> list = win32::deviceHost().listVideoSources();
    if (list.empty()) {
        return S_OK;
    }
    // The array is allocated before any Activate exists, so a failure here leaks nothing.
    auto** array = static_cast<IMFActivate**>(CoTaskMemAlloc(list.size() * sizeof(IMFActivate*)));
    if (!array) {
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        // Each device is identified by its instance id together with its generation.
        auto* a = new Activate({list[i].instanceId, list[i].generation});
        a->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE,
                   MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
        a->SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME,
                     win32::fromUtf8(list[i].friendlyName).c_str());
        a->SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK,
                     win32::fromUtf8(list[i].symbolicLink).c_str());
        array[i] = a;
    }
    *sources = array;
    *count = static_cast<UINT32>(list.size());
    return S_OK;
}
