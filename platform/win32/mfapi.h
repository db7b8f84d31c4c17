/*
 * Declares Media Foundation start-up, shut-down and attribute-store creation, with a version
 * constant and two start-up flags; MFStartup defaults to the full one.
 */
#pragma once
// Media Foundation start-up and attribute stores.

#include "win_types.h"
#include "mfobjects.h"
#include "mferror.h"

#define MF_VERSION 0x00020070u
#define MFSTARTUP_FULL 0u
#define MFSTARTUP_LITE 1u

extern "C++" {
HRESULT MFStartup(ULONG version, DWORD flags = MFSTARTUP_FULL);
HRESULT MFShutdown();
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32 initialSize);
}
