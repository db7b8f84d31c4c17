// The one source that defines the GUIDs the camera library declares. Media Foundation's come from
// mfuuid, and Kernel Streaming's named GUID structures from ksguid.
#include <initguid.h>

#include "UVCExtensionUnitManager.h"

#include <devpkey.h>
#include <ksmedia.h>
