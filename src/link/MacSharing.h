#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "account/Activity.h"
#include "async/Published.h"

namespace nocturo {

// The local phone link. For now it only keeps the day it was last handed; the link server, pairing
// and restoring a link that was on come with the phone link.
class MacSharing : public async::Observable {
public:
    explicit MacSharing(bool restore);

    async::Published<bool> enabled { *this, false };
    async::Published<std::string> detail { *this, "Mac sharing is off" };

    // Takes the feed's day for the phones that are ready (none: no day to show); never throws.
    void publish(const std::optional<Activity>& activity);

    // What the last publish handed over, and how many there were.
    const std::optional<Activity>& lastPublished() const { return last_; }
    std::size_t publishCount() const { return count_; }
    bool restores() const { return restore_; }

private:
    bool restore_;
    std::optional<Activity> last_;
    std::size_t count_ = 0;
};

} // namespace nocturo
