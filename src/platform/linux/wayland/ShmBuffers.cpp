/*
 * Provides shared-memory pixel buffers for Wayland surfaces. sharedPool() creates an anonymous
 * memory file of the requested size, optionally maps it here, and hands it to the compositor as a
 * wl_shm pool. ShmBuffers cuts one such pool into two equal ARGB buffers and marks a buffer not
 * busy when the compositor releases it, then runs the owner's callback.
 */
#include "platform/linux/wayland/ShmBuffers.h"

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

namespace nocturo::platform {

wl_shm_pool* sharedPool(wl_shm* shm, std::size_t size, void** map)
{
    const int fd = memfd_create("nocturo-panel", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // A freshly sized memory file reads as zeros.
    if (ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (map) {
        *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (*map == MAP_FAILED) {
            *map = nullptr;
            ::close(fd);
            return nullptr;
        }
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(size));
    ::close(fd);
    return pool;
}

const wl_buffer_listener ShmBuffers::bufferListener { &ShmBuffers::released };

ShmBuffers::ShmBuffers(std::function<void()> released)
    : released_(std::move(released))
{
}

ShmBuffers::~ShmBuffers()
{
    release();
}

void ShmBuffers::release()
{
    for (Buffer& b : buffers_) {
        if (b.buffer) {
            wl_buffer_destroy(b.buffer);
        }
        b = {};
    }
    if (pool_) {
        wl_shm_pool_destroy(pool_);
        pool_ = nullptr;
    }
    if (map_) {
        munmap(map_, mapSize_);
        map_ = nullptr;
        mapSize_ = 0;
    }
    // The buffers reset to their defaults and an empty size, so free() and size() both report
    // nothing.
    bufferSize_ = {};
}

bool ShmBuffers::make(wl_shm* shm, QSize size)
{
    // The old buffers and mapping always go first, so after a failed make() there are no buffers.
    release();
    const int stride = size.width() * 4;
    // For example, a 100x40 surface has a stride of 400 bytes and 16,000 bytes per buffer: a
    // 32,000-byte pool with the second buffer at offset 16,000.
    const std::size_t one = std::size_t(stride) * std::size_t(size.height());
    pool_ = sharedPool(shm, one * buffers_.size(), &map_);
    if (!pool_) {
        return false;
    }
    mapSize_ = one * buffers_.size();
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        Buffer& b = buffers_[i];
        b.data = static_cast<uchar*>(map_) + i * one;
        b.buffer = wl_shm_pool_create_buffer(
            pool_, int(i * one), size.width(), size.height(), stride, WL_SHM_FORMAT_ARGB8888);
        wl_buffer_add_listener(b.buffer, &bufferListener, this);
    }
    bufferSize_ = size;
    return true;
}

ShmBuffers::Buffer* ShmBuffers::free()
{
    // Returns the first buffer not marked busy.
    const auto it = std::find_if(buffers_.begin(), buffers_.end(), [](const Buffer& b) { return !b.busy; });
    return it == buffers_.end() ? nullptr : &*it;
}

void ShmBuffers::released(void* data, wl_buffer* buffer)
{
    auto* self = static_cast<ShmBuffers*>(data);
    // The owner's callback runs on every release, whether or not the buffer matched one of ours.
    for (Buffer& b : self->buffers_) {
        if (b.buffer == buffer) {
            b.busy = false;
        }
    }
    if (self->released_) {
        self->released_();
    }
}

} // namespace nocturo::platform
