/*
 * The static members work on activation arrays from MFEnumDeviceSources. The free functions below
 * do the per-source reading that getDeviceId chains together: friendly name, then symbolic link,
 * then vendor and product ids, then serial number.
 */
#pragma once
// Finds the ZazuVive cameras among the video-capture sources and names them
// ("<friendly name>__<serial number>"). Keeps no state: every call enumerates afresh.

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstdint>
#include <string>
#include <vector>

class CameraSources {
public:
    static bool enumerateDevices(std::vector<std::string>& ids);
    // The array it fills is freed by freeActivates, which must be given the count returned here.
    static bool enumerateSources(IMFActivate*** sources, UINT32* count);
    static void freeActivates(IMFActivate** sources, UINT32 count);
    static bool findSourceByDeviceId(IMFActivate** sources, UINT32 count, std::string deviceId,
                                     UINT32* index);
    static bool getDeviceId(IMFActivate* source, std::string& deviceId);
};

bool getZazuViveNameAndSerial(IMFActivate* source, uint16_t* vid, uint16_t* pid,
                              std::string& friendlyName, std::string& serialNumber);
bool getSerialNumber(IMFActivate* source, std::string& serialNumber);
std::string getSymbolicLink(IMFActivate* source);
bool getVidPid(std::string symbolicLink, std::string& vid, std::string& pid);
bool getIdAfter(std::string text, std::string prefix, int length, std::string& id);
std::string toLower(std::string text);
