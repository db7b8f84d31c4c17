#include "FailingAllocation.h"

#include <new>

namespace {

thread_local std::size_t failingSize = 0;
thread_local bool struck = false;

bool strikes(std::size_t size) {
    if (failingSize == 0 || size != failingSize)
        return false;
    failingSize = 0;
    struck = true;
    return true;
}

}  // namespace

namespace alloctest {

void failNextNothrowAllocation(std::size_t size) {
    failingSize = size;
    struck = false;
}

bool failureStruck() {
    return struck;
}

}  // namespace alloctest

// The replacements allocate through the throwing forms, so that every delete still matches
// its allocation (the sanitizers check that).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (strikes(size))
        return nullptr;
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (strikes(size))
        return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
