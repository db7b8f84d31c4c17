#pragma once
// IKsControl: property calls on a Kernel Streaming filter or one of its nodes.

#include "win_types.h"
#include "unknwn.h"
#include "ks.h"
#include "vidcap.h"

DEFINE_GUID(IID_IKsControl, 0x28F54685, 0x06FD, 0x11D2, 0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31,
            0x96);

// Result codes of property calls (Win32 codes in HRESULT form).
#define ERROR_SET_NOT_FOUND 1170u
#ifndef ERROR_NOT_FOUND
#define ERROR_NOT_FOUND 1168u
#endif

struct IKsControl : IUnknown {
    // property: a KSPROPERTY or KSP_NODE of propertyLength bytes. A GET whose buffer is too
    // small fails with ERROR_MORE_DATA (as HRESULT) and reports the size in bytesReturned.
    virtual HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength,
                                                 LPVOID propertyData, ULONG dataLength,
                                                 ULONG* bytesReturned) = 0;
    virtual HRESULT STDMETHODCALLTYPE KsMethod(PKSPROPERTY method, ULONG methodLength,
                                               LPVOID methodData, ULONG dataLength,
                                               ULONG* bytesReturned) = 0;
    virtual HRESULT STDMETHODCALLTYPE KsEvent(PKSPROPERTY event, ULONG eventLength,
                                              LPVOID eventData, ULONG dataLength,
                                              ULONG* bytesReturned) = 0;

protected:
    ~IKsControl() = default;
};
