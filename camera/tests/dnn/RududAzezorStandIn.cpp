// Stands in for the RududAzezor desktop program in tests: it runs under that program's
// executable name and sends the face-data blocks it reads on standard input, one a line,
//   <dwData> <cbData> <status> <busy> <faceCount> then for each face
//   <valid> <x1> <x2> <y1> <y2> <frameWidth> <frameHeight> <confidence>
// with WM_COPYDATA to the camera library's message-only window, found the documented way. The
// block is laid out byte by byte as RududAzezor sends it, then cut or padded with zeros to
// cbData bytes. Each line is answered with "result <n>" (what SendMessageW returned), "none"
// when no such window exists (or it went before the message reached it), or "bad line". The program
// ends at the end of its input.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "windows.h"

namespace {

constexpr size_t kBlockBytes = 32780;
constexpr size_t kRecordBytes = 32;
constexpr size_t kMaxFaces = 1024;
constexpr size_t kMaxSentBytes = 65536;

template <class T>
void put(std::vector<unsigned char>& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

bool parse(const std::string& line, ULONG_PTR* id, std::vector<unsigned char>* bytes) {
    std::istringstream in(line);
    unsigned long long dwData = 0;
    size_t size = 0;
    int32_t status = 0, faceCount = 0;
    uint32_t busy = 0;
    if (!(in >> dwData >> size >> status >> busy >> faceCount) || size > kMaxSentBytes) {
        return false;
    }
    bytes->assign(kBlockBytes, 0);
    unsigned valid = 0;
    float x1, x2, y1, y2, width, height, confidence;
    size_t face = 0;
    while (in >> valid >> x1 >> x2 >> y1 >> y2 >> width >> height >> confidence) {
        if (face == kMaxFaces) {
            return false;
        }
        const size_t at = face++ * kRecordBytes;
        (*bytes)[at] = static_cast<unsigned char>(valid);
        const float fields[] = {x1, x2, y1, y2, width, height, confidence};
        for (size_t i = 0; i < 7; ++i) {
            put(*bytes, at + 4 + 4 * i, fields[i]);
        }
    }
    if (!in.eof()) {
        return false;
    }
    put(*bytes, 32768, faceCount);
    put(*bytes, 32772, busy);
    put(*bytes, 32776, status);
    bytes->resize(size, 0);
    *id = static_cast<ULONG_PTR>(dwData);
    return true;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        ULONG_PTR id = 0;
        std::vector<unsigned char> bytes;
        if (!parse(line, &id, &bytes)) {
            std::printf("bad line\n");
        } else if (HWND window =
                       FindWindowExW(HWND_MESSAGE, nullptr, L"ZazuVivePeopleCountAPIClassName",
                                     L"ZazuVivePeopleCountAPIWndName")) {
            COPYDATASTRUCT data{id, static_cast<DWORD>(bytes.size()),
                                bytes.empty() ? nullptr : bytes.data()};
            SetLastError(ERROR_SUCCESS);
            LRESULT result = SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
            if (GetLastError() == ERROR_SUCCESS) {
                std::printf("result %lld\n", static_cast<long long>(result));
            } else {
                std::printf("none\n");  // gone since it was found
            }
        } else {
            std::printf("none\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
