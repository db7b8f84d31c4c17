/*
 * Shared support for the device tests. DeviceTest initializes COM and resets the simulated machine
 * around each test, then checks that no COM objects or device-information sets were left.
 * forEachSource and listSources enumerate video-capture sources through Media Foundation and read
 * their names and links. OpenUnit activates a source, walks its topology to the device-specific
 * node that accepts the kCameraUnit property set, and keeps its control. property and request may
 * only be used after open has returned true, since they use the control and node that open stored.
 */
#pragma once
// Opening a simulated camera's extension unit through the Windows stand-in, as the camera
// library does: enumerate the sources, activate one, find the node of the unit, make its control.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksmedia.h"
#include "ksproxy.h"
#include "machine.h"
#include "mfapi.h"
#include "mfidl.h"
#include "vidcap.h"
#include "win32_device_test_controls.h"
#include "win32_text.h"
#include "windows.h"

DEFINE_GUID(kCameraUnit, 0x6131BC65, 0x3AE8, 0x4ABB, 0xA0, 0x27, 0x72, 0x97, 0x7A, 0x0C, 0x9E,
            0xFC);

struct SourceEntry {
    std::string friendlyName;
    std::string link;
};

// Returns an empty string when the key is missing or not a string. On success it converts exactly
// length characters and frees the buffer with CoTaskMemFree.
inline std::string allocatedString(IMFActivate* source, REFGUID key) {
    LPWSTR text = nullptr;
    UINT32 length = 0;
    if (FAILED(source->GetAllocatedString(key, &text, &length))) {
        return "";
    }
    std::string result = win32::toUtf8(text, length);
    CoTaskMemFree(text);
    return result;
}

// Calls fn for each video-capture source, then releases them all.
template <typename Fn>
HRESULT forEachSource(Fn fn) {
    IMFAttributes* attributes = nullptr;
    HRESULT hr = MFCreateAttributes(&attributes, 1);
    if (FAILED(hr)) {
        return hr;
    }
    attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE,
                        MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    IMFActivate** sources = nullptr;
    UINT32 count = 0;
    hr = MFEnumDeviceSources(attributes, &sources, &count);
    // The attributes are released whether or not enumeration succeeded. On failure there is no
    // array to free.
    attributes->Release();
    if (FAILED(hr)) {
        return hr;
    }
    for (UINT32 i = 0; i < count; ++i) {
        fn(sources[i]);
        // Each source is released right after fn, so fn must not keep the pointer beyond the call.
        sources[i]->Release();
    }
    CoTaskMemFree(sources);
    return S_OK;
}

inline std::vector<SourceEntry> listSources() {
    std::vector<SourceEntry> list;
    forEachSource([&](IMFActivate* s) {
        list.push_back(
            {allocatedString(s, MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME),
             allocatedString(s, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK)});
    });
    return list;
}

// The camera's extension unit: the media source and the control of its node.
struct OpenUnit {
    IMFMediaSource* source = nullptr;
    IKsControl* control = nullptr;
    ULONG node = 0;

    OpenUnit() = default;
    OpenUnit(const OpenUnit&) = delete;
    OpenUnit& operator=(const OpenUnit&) = delete;
    ~OpenUnit() { close(); }
    void close() {
        if (control) {
            control->Release();
            control = nullptr;
        }
        if (source) {
            // Shutdown comes before Release so the source stops before this reference is dropped.
            source->Shutdown();
            source->Release();
            source = nullptr;
        }
    }

    // Opens the first source (or the one with that link).
    bool open(const std::string& link = "") {
        forEachSource([&](IMFActivate* s) {
            // Once a source is active, the rest are skipped. With an empty link, the first source
            // that activates is taken.
            if (source ||
                (!link.empty() &&
                 allocatedString(s, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK) !=
                     link)) {
                return;
            }
            void* object = nullptr;
            if (SUCCEEDED(s->ActivateObject(IID_IMFMediaSource, &object))) {
                source = static_cast<IMFMediaSource*>(object);
            }
        });
        if (!source) {
            return false;
        }
        IKsTopologyInfo* topology = nullptr;
        if (FAILED(
                source->QueryInterface(IID_IKsTopologyInfo, reinterpret_cast<void**>(&topology)))) {
            // source stays held on this and the later failure paths. close or the destructor
            // releases it.
            return false;
        }
        DWORD nodes = 0;
        topology->get_NumNodes(&nodes);
        // The search stops at the first node whose control accepts the probe below.
        for (DWORD i = 0; i < nodes && !control; ++i) {
            GUID type;
            if (FAILED(topology->get_NodeType(i, &type)) || type != KSNODETYPE_DEV_SPECIFIC) {
                continue;
            }
            IKsControl* candidate = nullptr;
            if (FAILED(topology->CreateNodeInstance(i, IID_IKsControl,
                                                    reinterpret_cast<void**>(&candidate)))) {
                continue;
            }
            KSP_NODE request{};
            request.Property.Set = kCameraUnit;
            // A support query on the kCameraUnit set with no data buffer. A node that answers it
            // is taken as the extension unit; any other candidate is released.
            request.Property.Flags = KSPROPERTY_TYPE_SETSUPPORT | KSPROPERTY_TYPE_TOPOLOGY;
            request.NodeId = i;
            ULONG returned = 0;
            if (SUCCEEDED(candidate->KsProperty(&request.Property, sizeof request, nullptr, 0,
                                                &returned))) {
                control = candidate;
                node = i;
            } else {
                candidate->Release();
            }
        }
        topology->Release();
        return control != nullptr;
    }

    // Uses the control and node stored by open, so control must be non-null when this is called.
    HRESULT property(ULONG id, bool get, void* data, ULONG size, ULONG* returned) {
        KSP_NODE request{};
        request.Property.Set = kCameraUnit;
        request.Property.Id = id;
        request.Property.Flags =
            (get ? KSPROPERTY_TYPE_GET : KSPROPERTY_TYPE_SET) | KSPROPERTY_TYPE_TOPOLOGY;
        request.NodeId = node;
        return control->KsProperty(&request.Property, sizeof request, data, size, returned);
    }

    // A tunnelled device-to-host request: the 7-byte header, then the 256-byte answer.
    HRESULT request(uint8_t bRequest, uint16_t value, uint16_t index, uint16_t length,
                    std::vector<uint8_t>* answer) {
        // value, index and length are stored low byte first. For example, a value of 0x0302 gives
        // the bytes 0x02 then 0x03.
        uint8_t header[7] = {bRequest,
                             static_cast<uint8_t>(value),
                             static_cast<uint8_t>(value >> 8),
                             static_cast<uint8_t>(index),
                             static_cast<uint8_t>(index >> 8),
                             static_cast<uint8_t>(length),
                             static_cast<uint8_t>(length >> 8)};
        ULONG returned = 0;
        // Property 9 sends the header, then property 10 reads up to 256 bytes. The answer is
        // trimmed to the bytes returned, or left empty if the read failed.
        HRESULT hr = property(9, false, header, sizeof header, &returned);
        if (FAILED(hr)) {
            return hr;
        }
        answer->assign(256, 0);
        hr = property(10, true, answer->data(), 256, &returned);
        answer->resize(SUCCEEDED(hr) ? returned : 0);
        return hr;
    }
};

// COM on the test thread, and a clean machine for every test.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        devicestest::machine().reset();
        // The count is taken after the reset, and TearDown compares it after resetting again, so
        // only objects still held past the second reset count as left.
        comBefore = win32test::liveComObjects();
    }
    void TearDown() override {
        devicestest::machine().reset();
        EXPECT_EQ(win32test::liveComObjects(), comBefore) << "COM objects left";
        EXPECT_EQ(win32test::openDeviceInfoSets(), 0);
        CoUninitialize();
    }
    devices::Machine& machine() { return devicestest::machine(); }
    int comBefore = 0;
};
