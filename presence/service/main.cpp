// Pelorinsvc: the presence service. The service manager starts it; from a shell it only returns
// the dispatcher's error.

#include "ServiceHost.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return wmain(0, nullptr);
}
