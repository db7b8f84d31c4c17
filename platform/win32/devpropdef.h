/*
 * Defines the device property key as a format GUID paired with a property number, an equality test
 * that compares both parts, the three property type codes used here, and a macro that declares
 * each key as a constexpr constant.
 */
#pragma once
// Device property keys and types.

#include "win_types.h"

typedef ULONG DEVPROPTYPE;
typedef DEVPROPTYPE* PDEVPROPTYPE;
typedef ULONG DEVPROPID;

struct DEVPROPKEY {
    GUID fmtid;
    DEVPROPID pid;
};
typedef const DEVPROPKEY* PCDEVPROPKEY;

inline bool operator==(const DEVPROPKEY& a, const DEVPROPKEY& b) {
    return a.fmtid == b.fmtid && a.pid == b.pid;
}

#define DEVPROP_TYPE_EMPTY 0x00000000u
#define DEVPROP_TYPE_STRING 0x00000012u
#define DEVPROP_TYPE_STRING_LIST 0x00002012u

#define DEFINE_DEVPROPKEY(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8, pid) \
    inline constexpr DEVPROPKEY name = {{l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}, pid}
