#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include <QSize>

struct wl_buffer;
struct wl_buffer_listener;
struct wl_shm;
struct wl_shm_pool;

namespace nocturo::platform {

// A pool of `size` bytes of fresh shared memory (which reads as zeros) for the compositor to read.
wl_shm_pool* sharedPool(wl_shm* shm, std::size_t size, void** map);

// Two ARGB buffers in one pool of shared memory, which a surface shows in turn: one is drawn while the
// compositor still reads the other.
class ShmBuffers final {
public:
    struct Buffer {
        wl_buffer* buffer = nullptr;
        uchar* data = nullptr;
        bool busy = false;
    };

    // `released` is told each time the compositor is done reading a buffer.
    explicit ShmBuffers(std::function<void()> released);
    ~ShmBuffers();
    ShmBuffers(const ShmBuffers&) = delete;
    ShmBuffers& operator=(const ShmBuffers&) = delete;

    // Buffers of `size` pixels in place of any there were; false when no memory could be shared.
    bool make(wl_shm* shm, QSize size);
    void release();
    // Empty while there are none.
    QSize size() const { return bufferSize_; }
    // One the compositor is not reading, or nullptr.
    Buffer* free();

private:
    static void released(void* data, wl_buffer* buffer);
    static const wl_buffer_listener bufferListener;

    std::function<void()> released_;
    wl_shm_pool* pool_ = nullptr;
    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    std::array<Buffer, 2> buffers_ {};
    QSize bufferSize_;
};

} // namespace nocturo::platform
