#pragma once
// The library's allocation-failure paths: the next nothrow allocation of exactly `size` bytes
// made on the calling thread yields null. Every other allocation goes on as usual.

#include <cstddef>

namespace alloctest {

void failNextNothrowAllocation(std::size_t size);
// Whether the armed failure has struck (and is used up).
bool failureStruck();

}  // namespace alloctest
