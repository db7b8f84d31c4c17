// A module with thread-local storage of its own, loaded at run time, so that each thread's
// block of it is allocated on first use.
#include <cstddef>

thread_local char tlsBlock[24];

extern "C" char* touchTlsBlock() {
    tlsBlock[0] = 1;
    return tlsBlock;
}

extern "C" std::size_t tlsBlockSize() {
    return sizeof tlsBlock;
}
