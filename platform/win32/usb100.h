/*
 * Declares the USB descriptor type codes and the standard device descriptor as a packed structure,
 * for code that reads descriptors byte for byte.
 */
#pragma once
// USB descriptor types and the standard device descriptor.

#include "win_types.h"

#define USB_DEVICE_DESCRIPTOR_TYPE 0x01u
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02u
#define USB_STRING_DESCRIPTOR_TYPE 0x03u

#pragma pack(push, 1)
// Packed, its fields add up to 18 bytes with no padding.
struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};
#pragma pack(pop)
typedef USB_DEVICE_DESCRIPTOR* PUSB_DEVICE_DESCRIPTOR;
