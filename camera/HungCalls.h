#pragma once
// Cameras with a call still blocked in the driver after its time-out. Such a camera does not
// answer: its further calls of that kind fail at once rather than each leaving one more blocked
// thread behind, until the blocked call returns.

#include <mutex>
#include <set>
#include <string>

class HungCalls {
public:
    bool has(const std::string& camera);
    void mark(const std::string& camera);
    void clear(const std::string& camera);

private:
    std::mutex lock;
    std::set<std::string> cameras;
};
