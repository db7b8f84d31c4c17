// Finding cameras as the camera library does: video-capture sources through Media Foundation,
// their parent devices through SetupAPI.

#include <cstddef>
#include <thread>

#include "DeviceTestSupport.h"
#include "devpkey.h"
#include "setupapi.h"
#include "usbiodef.h"

namespace {

// The parent's instance identifier of the interface with that path, through SetupAPI.
std::string parentOf(const std::string& link) {
    // Uses an empty set and opens the interface into it by its path. Any failure along the way
    // leaves parent empty, which no expected parent equals.
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    std::wstring wide = win32::fromUtf8(link);
    std::string parent;
    if (SetupDiOpenDeviceInterfaceW(set, wide.c_str(), 0, &data)) {
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        // Passes no buffer, only to have info filled with the device that owns the interface. The
        // call must fail with ERROR_INSUFFICIENT_BUFFER yet still fill info.
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, nullptr, &info));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        BYTE buffer[512] = {};
        DEVPROPTYPE type = 0;
        // 512 bytes hold 256 wide characters. The string is converted up to its first null.
        if (SetupDiGetDevicePropertyW(set, &info, &DEVPKEY_Device_Parent, &type, buffer,
                                      sizeof buffer, nullptr, 0)) {
            EXPECT_EQ(type, DEVPROP_TYPE_STRING);
            parent = win32::toUtf8(reinterpret_cast<wchar_t*>(buffer),
                                   wcslen(reinterpret_cast<wchar_t*>(buffer)));
        }
    }
    // The set is destroyed on every path, so the fixture's check that no device-information sets
    // stay open still holds.
    SetupDiDestroyDeviceInfoList(set);
    return parent;
}

using DeviceEnumerationTest = DeviceTest;

TEST_F(DeviceEnumerationTest, ListsEverySourceWithNameLinkAndParent) {
    devices::CameraSpec camera;
    camera.serial = "SN0001";
    // Four sources are plugged in this order: a default camera, a webcam, a camera with product id
    // 0x1234, and one whose link is in capitals. They are expected back in the same order.
    machine().plugCamera(camera);
    machine().plugWebcam(devices::WebcamSpec());
    devices::CameraSpec unknown;
    unknown.productId = 0x1234;
    unknown.serial = "SN0002";
    machine().plugCamera(unknown);
    devices::CameraSpec upper;
    upper.productId = 0x0003;
    upper.serial = "SN0003";
    upper.upperCaseLink = true;
    machine().plugCamera(upper);

    std::vector<SourceEntry> sources = listSources();
    ASSERT_EQ(sources.size(), 4u);
    struct Expected {
        const char* name;
        const char* linkStart;
        const char* parent;
    };
    const Expected expected[] = {
        {"ZazuVive", "\\\\?\\usb#vid_2b93&pid_0002&mi_00#", "USB\\VID_2B93&PID_0002\\SN0001"},
        {"USB Video Camera", "\\\\?\\usb#vid_f00d&pid_0101&mi_00#",
         "USB\\VID_F00D&PID_0101\\WEBCAM0001"},
        {"ZazuVive", "\\\\?\\usb#vid_2b93&pid_1234&mi_00#", "USB\\VID_2B93&PID_1234\\SN0002"},
        {"ZazuVive 3", "\\\\?\\USB#VID_2B93&PID_0003&MI_00#", "USB\\VID_2B93&PID_0003\\SN0003"},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sources[i].friendlyName, expected[i].name);
        // rfind with position 0 returns 0 only when the link starts with the prefix. That checks
        // the head of the link and leaves its instance part free.
        EXPECT_EQ(sources[i].link.rfind(expected[i].linkStart, 0), 0u) << sources[i].link;
        EXPECT_EQ(parentOf(sources[i].link), expected[i].parent);
    }
    // The link in capitals must also carry this class GUID and the \GLOBAL reference string after
    // the instance.
    EXPECT_NE(sources[3].link.find("#{65E8773D-8F56-11D0-A3B9-00A0C9223196}\\GLOBAL"),
              std::string::npos);
    // Interface paths are found whatever their letter case.
    EXPECT_EQ(parentOf(devices::lowerCase(sources[3].link)), expected[3].parent);
}

TEST_F(DeviceEnumerationTest, EmptyMachineHasNoSources) {
    std::vector<SourceEntry> sources = listSources();
    EXPECT_TRUE(sources.empty());
}

// Without the video-capture source type set, enumeration fails with E_INVALIDARG. A thread that
// never initialized COM gets CO_E_NOTINITIALIZED, because the fixture initializes COM only on the
// test thread.
TEST_F(DeviceEnumerationTest, EnumerationNeedsComAndTheVideoCaptureType) {
    IMFAttributes* attributes = nullptr;
    ASSERT_EQ(MFCreateAttributes(&attributes, 1), S_OK);
    IMFActivate** sources = nullptr;
    UINT32 count = 0;
    EXPECT_EQ(MFEnumDeviceSources(attributes, &sources, &count), E_INVALIDARG);
    attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE,
                        MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    HRESULT withoutCom = E_FAIL;
    std::thread other([&] { withoutCom = MFEnumDeviceSources(attributes, &sources, &count); });
    other.join();
    EXPECT_EQ(withoutCom, CO_E_NOTINITIALIZED);
    // A count of 0 shows that neither failed enumeration kept a reference to the attributes.
    EXPECT_EQ(attributes->Release(), 0u);
}

TEST_F(DeviceEnumerationTest, AttributeStringsFollowTheirTypes) {
    IMFAttributes* a = nullptr;
    ASSERT_EQ(MFCreateAttributes(&a, 2), S_OK);
    LPWSTR text = nullptr;
    UINT32 length = 0;
    EXPECT_EQ(a->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &text, &length),
              MF_E_ATTRIBUTENOTFOUND);
    a->SetGUID(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME,
               MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    // A key holding a GUID is refused as a string with MF_E_INVALIDTYPE and not converted.
    EXPECT_EQ(a->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &text, &length),
              MF_E_INVALIDTYPE);
    a->SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, L"Kamera \u00e9");
    ASSERT_EQ(a->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &text, &length), S_OK);
    // length excludes the terminating null: "Kamera " is 7 characters and é is one more, so 8.
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(std::wstring(text), L"Kamera \u00e9");
    CoTaskMemFree(text);
    // A fresh object starts at one reference, so AddRef gives 2 and two Releases bring it to 0.
    EXPECT_EQ(a->AddRef(), 2u);
    EXPECT_EQ(a->Release(), 1u);
    EXPECT_EQ(a->Release(), 0u);
}

TEST_F(DeviceEnumerationTest, InterfaceDetailTakesTwoCalls) {
    machine().plugCamera(devices::CameraSpec());
    HDEVINFO set = SetupDiGetClassDevsW(&KSCATEGORY_CAPTURE, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_CAPTURE, 0, &data));
    // Index 1 fails because the single camera exposes only one capture interface.
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_CAPTURE, 1, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    DWORD needed = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::string link = listSources().at(0).link;
    // The expected size is the header up to DevicePath plus the path and its null in UTF-16. It
    // matches link.size() only while the link is ASCII, because size() counts UTF-8 bytes.
    EXPECT_EQ(needed, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                          (link.size() + 1) * sizeof(WCHAR));
    std::vector<unsigned char> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // cbSize must be the structure size, not the buffer size. A value of 1 is refused with
    // ERROR_INVALID_USER_BUFFER even though the buffer is large enough.
    detail->cbSize = 1;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    EXPECT_FALSE(
        SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed - 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr));
    EXPECT_EQ(win32::toUtf8(detail->DevicePath, wcslen(detail->DevicePath)), link);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // A destroyed set handle is no longer valid, so a second destroy fails with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceEnumerationTest, RemovedDevicesAreFoundOnlyWithoutThePresentFlag) {
    std::string cam = machine().plugCamera(devices::CameraSpec());
    machine().plugUsbDevice(devices::UsbDeviceSpec());
    // After the unplug the camera is no longer present, but it is still listed when DIGCF_PRESENT
    // is left out.
    machine().unplug(cam);
    auto count = [](DWORD flags, const wchar_t* enumerator, std::string* friendly) {
        HDEVINFO set = SetupDiGetClassDevsW(nullptr, enumerator, nullptr, flags);
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        int n = 0;
        // The loop ends on the first failure. The following check of ERROR_NO_MORE_ITEMS tells the
        // end of the list from any other failure, also when the loop never ran, as for HID.
        while (SetupDiEnumDeviceInfo(set, n, &info)) {
            wchar_t id[260];
            EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &info, id, 260, nullptr));
            BYTE name[520] = {};
            // friendly keeps the name of the last listed device that has one.
            if (friendly &&
                SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, nullptr, name,
                                                  sizeof name, nullptr)) {
                *friendly = win32::toUtf8(reinterpret_cast<wchar_t*>(name),
                                          wcslen(reinterpret_cast<wchar_t*>(name)));
            }
            ++n;
        }
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
        SetupDiDestroyDeviceInfoList(set);
        return n;
    };
    std::string friendly;
    EXPECT_EQ(count(DIGCF_ALLCLASSES | DIGCF_PRESENT, L"USB", nullptr), 1);
    // The enumerator is given in lowercase here and in capitals above, and both match.
    EXPECT_EQ(count(DIGCF_ALLCLASSES, L"usb", &friendly), 3);
    EXPECT_EQ(friendly, "ZazuVive");
    EXPECT_EQ(count(DIGCF_ALLCLASSES, L"HID", nullptr), 0);
}

TEST_F(DeviceEnumerationTest, GenericUsbDevicesThroughTheirInterfaceClass) {
    machine().plugUsbDevice(devices::UsbDeviceSpec());
    machine().plugCamera(devices::CameraSpec());
    // Both the generic device and the camera expose the USB device interface class, so two paths
    // are expected, with the generic device first.
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    std::vector<std::string> paths;
    for (DWORD i = 0;
         SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_DEVICE, i, &data); ++i) {
        DWORD needed = 0;
        // Only the size is wanted, so the expected failure of this first call is not checked.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
        std::vector<unsigned char> buffer(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr));
        paths.push_back(win32::toUtf8(detail->DevicePath, wcslen(detail->DevicePath)));
    }
    SetupDiDestroyDeviceInfoList(set);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0],
              "\\\\?\\usb#vid_04b4&pid_00f3#usbdev0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

}  // namespace
