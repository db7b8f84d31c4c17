// Loads a module with thread-local storage and has its block allocated 16 bytes past a page
// start. There this compiler's AddressSanitizer, when it intercepts __tls_get_addr, takes the
// allocator's chunk header for an old C library's TLS header and records a range at an address
// that is not mapped; the leak check at exit then dies scanning it ("Tracer caught signal 11").
// The program must end with status 0 and no leak report under scripts/test.sh's options.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kMisreadOffset = 16;

std::uintptr_t address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <module>\n", argv[0]);
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    using Touch = char* (*)();
    using Size = std::size_t (*)();
    auto touch = reinterpret_cast<Touch>(dlsym(module, "touchTlsBlock"));
    auto size = reinterpret_cast<Size>(dlsym(module, "tlsBlockSize"));
    if (touch == nullptr || size == nullptr) {
        std::fprintf(stderr, "the module lacks its functions\n");
        return 2;
    }

    // Fresh chunks of one size class follow each other at a fixed stride: take them until the
    // next one starts where the block must.
    std::vector<void*> taken;
    taken.reserve(1 << 16);
    void* previous = std::malloc(size());
    taken.push_back(previous);
    while (taken.size() < taken.capacity()) {
        void* next = std::malloc(size());
        taken.push_back(next);
        std::uintptr_t stride = address(next) - address(previous);
        if ((address(next) + stride) % kPage == kMisreadOffset) {
            break;
        }
        previous = next;
    }
    char* block = touch();
    for (void* p : taken) {
        std::free(p);
    }
    if (address(block) % kPage != kMisreadOffset) {
        std::fprintf(stderr, "the block landed at %p, not %u bytes past a page\n",
                     static_cast<void*>(block), unsigned(kMisreadOffset));
        return 2;
    }
    std::printf("block at %p\n", static_cast<void*>(block));
    return 0;
}
