/*
 * Declares the Media Foundation attribute-store and activation interfaces as pure virtual COM
 * interfaces, each with a GUID to request it. IMFActivate extends IMFAttributes, so an activation
 * object also carries descriptive attributes that can be read without creating the object it
 * stands for.
 */
#pragma once
// Media Foundation attribute stores and activation objects.

#include "win_types.h"
#include "unknwn.h"
#include "mferror.h"

typedef uint32_t UINT32;
typedef uint64_t UINT64;

// The interface ids that QueryInterface takes to ask an object for these interfaces.
DEFINE_GUID(IID_IMFAttributes, 0x2cd2d921, 0xc447, 0x44a7, 0xa1, 0x3c, 0x4a, 0xda, 0xbf, 0xc2, 0x47,
            0xe3);
DEFINE_GUID(IID_IMFActivate, 0x7fee9e9a, 0x4a89, 0x47a6, 0x89, 0x9c, 0xb6, 0xa5, 0x3a, 0x70, 0xfb,
            0x67);

// The kind GetItemType reports for a key; only UINT32, GUID and string values have getters and
// setters here.
enum MF_ATTRIBUTE_TYPE {
    MF_ATTRIBUTE_UINT32 = 19,
    MF_ATTRIBUTE_UINT64 = 21,
    MF_ATTRIBUTE_DOUBLE = 5,
    MF_ATTRIBUTE_GUID = 72,
    MF_ATTRIBUTE_STRING = 31,
    MF_ATTRIBUTE_BLOB = 4113,
    MF_ATTRIBUTE_IUNKNOWN = 13,
};

// A key-value store. Strings are returned in memory from CoTaskMemAlloc.
struct IMFAttributes : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size,
                                                UINT32* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value,
                                                         UINT32* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteAllItems() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) = 0;

protected:
    // Protected and non-virtual, so no object can be deleted through this interface; it is
    // released through IUnknown instead.
    ~IMFAttributes() = default;
};

// Creates the object it stands for (a media source for a video-capture device).
struct IMFActivate : IMFAttributes {
    // riid names the interface wanted from the created object, which on success is stored in
    // *object.
    virtual HRESULT STDMETHODCALLTYPE ActivateObject(REFIID riid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE ShutdownObject() = 0;
    virtual HRESULT STDMETHODCALLTYPE DetachObject() = 0;

protected:
    ~IMFActivate() = default;
};
