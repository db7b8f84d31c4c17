/*
 * Declares the WinUSB handle types, the setup packet and the four functions on a device opened
 * with CreateFileW. An interface handle is an opaque pointer returned by WinUsb_Initialize and
 * released by WinUsb_Free.
 */
#pragma once
// WinUSB: control transfers and descriptors of a device opened with CreateFileW.

#include "win_types.h"
#include "fileapi.h"
#include "usb100.h"

extern "C++" {

typedef PVOID WINUSB_INTERFACE_HANDLE;
typedef WINUSB_INTERFACE_HANDLE* PWINUSB_INTERFACE_HANDLE;
typedef UCHAR* PUCHAR;
typedef USHORT* PUSHORT;

struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

#pragma pack(push, 1)
// Packed, so the fields sit at offsets 0, 1, 2, 4 and 6 and the packet is exactly the 8-byte USB
// setup stage.
struct WINUSB_SETUP_PACKET {
    UCHAR RequestType;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Length;
};
#pragma pack(pop)
typedef WINUSB_SETUP_PACKET* PWINUSB_SETUP_PACKET;

BOOL WinUsb_Initialize(HANDLE deviceHandle, PWINUSB_INTERFACE_HANDLE interfaceHandle);
BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE interfaceHandle);
BOOL WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR descriptorType,
                          UCHAR index, USHORT languageId, PUCHAR buffer, ULONG bufferLength,
                          PULONG lengthTransferred);
// Synchronous when overlapped is null.
BOOL WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE interfaceHandle,
                            WINUSB_SETUP_PACKET setupPacket, PUCHAR buffer, ULONG bufferLength,
                            PULONG lengthTransferred, LPOVERLAPPED overlapped);

}  // extern "C++"
