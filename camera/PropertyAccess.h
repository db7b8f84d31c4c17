#pragma once
// Property calls on an open extension unit, each on a worker thread with a time limit so that a
// camera that stops answering cannot block the caller, and the search for the unit's node.

#include "EUHandle.h"

#include <windows.h>
#include <ks.h>
#include <ksproxy.h>
#include <vidcap.h>

class PropertyAccess {
public:
    static HRESULT sendKsProperty(EUHandle* handle, ULONG propertyId, GUID propertySet, bool get,
                                  ULONG nodeId, void* data, ULONG size, ULONG* bytesReturned);
    static HRESULT findExtensionNode(IKsTopologyInfo* topology, ULONG* nodeId, GUID xuGuid);
};
