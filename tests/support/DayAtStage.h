#pragma once

#include <string>

#include "companion/Feed.h"

namespace nocturo::test {

// A finished poll that found a day of 412 minutes at `stage`: the mascot's motion and pictures are looked
// at on the sleepy one.
inline void dayAtStage(Feed& feed, const std::string& stage = "sleepy")
{
    feed.checked = true;
    Activity day;
    day.minutes = 412;
    day.stage = stage;
    feed.activity = day;
}

} // namespace nocturo::test
