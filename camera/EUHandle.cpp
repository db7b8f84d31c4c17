/*
 * Drops one reference to an extension-unit handle. When asked, the media source is shut down
 * before the count falls, while this reference still keeps the handle and its link alive.
 */
#include "EUHandle.h"

#include "MediaSourceCache.h"

void releaseEUHandle(EUHandle*& handle, bool shutDown) {
    if (handle == nullptr) {
        return;
    }
    if (shutDown) {
        shutDownMediaSource(handle->symbolicLink);
    }
    // The decrement is atomic, so only one holder sees zero and frees the handle.
    if (--handle->refCount == 0) {
        if (handle->control != nullptr) {
            handle->control->Release();
        }
        delete handle;
    }
    handle = nullptr;
}
