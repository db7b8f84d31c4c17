#pragma once
// Whole-file buffers, file checks and path helpers of the kit.

#include <cstddef>
#include <string>
#include <vector>

class ofBuffer {
public:
    ofBuffer() = default;
    ofBuffer(const char* data, std::size_t size);
    explicit ofBuffer(const std::string& text);

    void set(const char* data, std::size_t size);
    void set(const std::string& text);
    void append(const char* data, std::size_t size);
    void append(const std::string& text);
    void clear();

    char* getData();
    const char* getData() const;
    std::string getText() const;
    std::size_t size() const;

    operator std::string() const;
    ofBuffer& operator=(const std::string& text);

private:
    std::vector<char> bytes;
};

// Reads or writes a whole file (path resolved like ofToDataPath). Text mode follows the Windows
// C runtime: writing turns each LF into CR LF, reading turns each CR LF into LF (any other CR
// stays); 0x1A is ordinary data. Binary mode copies the bytes. Writing replaces the file's
// content in place, so an existing file keeps its access rights.
ofBuffer ofBufferFromFile(const std::string& path, bool binary = false);
bool ofBufferToFile(const std::string& path, const ofBuffer& buffer, bool binary = false);

class ofFile {
public:
    enum Mode { Reference, ReadOnly, WriteOnly, ReadWrite, Append };

    ofFile() = default;
    // Only names the file (relative paths resolve in the data folder); nothing is opened.
    explicit ofFile(const std::string& path, Mode mode = ReadOnly, bool binary = true);

    bool exists() const;
    std::string path() const;
    std::string getAbsolutePath() const;
    std::string getFileName() const;

    static bool doesFileExist(const std::string& path, bool bRelativeToData = true);

private:
    std::string givenPath;
    std::string absolutePath;
};

class ofFilePath {
public:
    // The folder of the running executable, ending with '/'.
    static std::string getCurrentExeDir();
    static std::string getCurrentExePath();
    static std::string join(const std::string& path1, const std::string& path2);
    static std::string getFileName(const std::string& path);
    static std::string getEnclosingDirectory(const std::string& path);
};
