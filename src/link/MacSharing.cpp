#include "link/MacSharing.h"

namespace nocturo {

MacSharing::MacSharing(bool restore)
    : restore_(restore)
{
}

void MacSharing::publish(const std::optional<Activity>& activity)
{
    last_ = activity;
    ++count_;
}

} // namespace nocturo
