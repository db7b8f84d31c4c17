/*
 * Defines Media Foundation and COM result codes as fixed HRESULT constants, cast so they compare
 * directly against returned HRESULT values.
 */
#pragma once
// Media Foundation result codes.

#include "win_types.h"

#define MF_E_ATTRIBUTENOTFOUND static_cast<HRESULT>(0xC00D36E6u)
#define MF_E_INVALIDTYPE static_cast<HRESULT>(0xC00D36B4u)
#define MF_E_SHUTDOWN static_cast<HRESULT>(0xC00D3E85u)
#define MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED static_cast<HRESULT>(0xC00D3E86u)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0u)
