#pragma once
// IKsTopologyInfo: the nodes of a video-capture filter.

#include "win_types.h"
#include "unknwn.h"

DEFINE_GUID(IID_IKsTopologyInfo, 0x720D4AC0, 0x7533, 0x11D0, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1,
            0x00, 0x00);

struct IKsTopologyInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD* numNodes) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NodeType(DWORD nodeId, GUID* nodeType) = 0;
    // The node instance; IID_IKsControl gives property access to that node.
    virtual HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD nodeId, REFIID iid,
                                                         void** object) = 0;

protected:
    ~IKsTopologyInfo() = default;
};
