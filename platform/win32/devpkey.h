#pragma once
// Device properties read through SetupDiGetDevicePropertyW.

#include "devpropdef.h"

// The instance identifier of the device's parent (a string).
DEFINE_DEVPROPKEY(DEVPKEY_Device_Parent, 0x4340a6c5, 0x93fa, 0x4706, 0x97, 0x2c, 0x7b, 0x64, 0x80,
                  0x08, 0xa5, 0xa7, 8);
