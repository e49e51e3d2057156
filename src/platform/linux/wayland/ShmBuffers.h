#pragma once

namespace nocturo::platform {

    struct Buffer {
        wl_buffer* buffer = nullptr;
        uchar* data = nullptr;
        bool busy = false;
    };

} // namespace nocturo::platform
