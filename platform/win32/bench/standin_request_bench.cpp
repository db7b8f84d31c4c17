// What the stand-in adds to one tunnelled vendor request of the camera library: open the
// extension unit (enumerate the sources, look up the serial number, topology and node search on
// the cached media source), header SET and answer GET, close.

#include <benchmark/benchmark.h>

#include "../tests/DeviceTestSupport.h"
#include "devpkey.h"
#include "setupapi.h"

namespace {

// Times the SetupAPI steps that run for each source: open the interface named by the symbolic link
// in a fresh info set, then read the parent device property into a fixed buffer that is only kept
// from being optimized away.
void serialNumberOf(const std::string& link) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    std::wstring wide = win32::fromUtf8(link);
    if (SetupDiOpenDeviceInterfaceW(set, wide.c_str(), 0, &data)) {
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        // With no detail buffer, this call only fills `info`, the device that owns the interface,
        // which the property read needs.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, nullptr, &info);
        BYTE buffer[512] = {};
        DEVPROPTYPE type;
        SetupDiGetDevicePropertyW(set, &info, &DEVPKEY_Device_Parent, &type, buffer, sizeof buffer,
                                  nullptr, 0);
        benchmark::DoNotOptimize(buffer);
    }
    SetupDiDestroyDeviceInfoList(set);
}

void TunnelledRequest(benchmark::State& state) {
    // Each run starts from a reset machine with one camera plugged in.
    CoInitialize(nullptr);
    devicestest::machine().reset();
    devicestest::machine().plugCamera(devices::CameraSpec());
    OpenUnit cached;
    // Every iteration reuses this source, so the loop never pays for creating one.
    cached.open();  // the media source the library keeps between opens
    IMFMediaSource* source = cached.source;
    for (auto _ : state) {
        // Enumeration and the per-source lookups repeat on every iteration, as on every open.
        forEachSource([](IMFActivate* s) {
            allocatedString(s, MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME);
            serialNumberOf(
                allocatedString(s, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK));
        });
        OpenUnit unit;
        // `unit` takes its own reference, which is released at the end of the iteration, so
        // `cached` keeps its own.
        source->AddRef();
        unit.source = source;
        IKsTopologyInfo* topology = nullptr;
        source->QueryInterface(IID_IKsTopologyInfo, reinterpret_cast<void**>(&topology));
        DWORD nodes = 0;
        topology->get_NumNodes(&nodes);
        // Stops at the first device-specific node that accepts a SETSUPPORT query for kCameraUnit;
        // a node that refuses is released straight away.
        for (DWORD i = 0; i < nodes && !unit.control; ++i) {
            GUID type;
            IKsControl* candidate = nullptr;
            if (FAILED(topology->get_NodeType(i, &type)) || type != KSNODETYPE_DEV_SPECIFIC ||
                FAILED(topology->CreateNodeInstance(i, IID_IKsControl,
                                                    reinterpret_cast<void**>(&candidate)))) {
                continue;
            }
            KSP_NODE request{};
            request.Property.Set = kCameraUnit;
            // A support query carries no data, so success only says that this node serves the
            // property set.
            request.Property.Flags = KSPROPERTY_TYPE_SETSUPPORT | KSPROPERTY_TYPE_TOPOLOGY;
            request.NodeId = i;
            ULONG returned;
            if (SUCCEEDED(candidate->KsProperty(&request.Property, sizeof request, nullptr, 0,
                                                &returned))) {
                unit.control = candidate;
                unit.node = i;
            } else {
                candidate->Release();
            }
        }
        topology->Release();
        std::vector<uint8_t> answer;
        unit.request(0xFD, 0, 35, 133, &answer);
        benchmark::DoNotOptimize(answer);
        // Both references are dropped by hand and the fields nulled, so the next iteration starts
        // with an empty unit.
        unit.control->Release();
        unit.control = nullptr;
        unit.source->Release();  // a plain close keeps the source running
        unit.source = nullptr;
    }
    // The shared source is closed only after all iterations, then the machine is reset as at the
    // start.
    cached.close();
    devicestest::machine().reset();
}
BENCHMARK(TunnelledRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
