/*
 * Holds the serial number and firmware version text of one camera.
 */
#pragma once

#include <string>

struct CameraInfo {
    std::string serialNumber;
    std::string firmwareVersion;
};
