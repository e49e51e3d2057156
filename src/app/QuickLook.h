#pragma once

#include <functional>

#include "ui/View.h"

namespace nocturo {

class Feed;

// The popover's content until the full companion lands: the day or the feed's sentence, who is signed
// in (or the sign-in button, and the account's problem), and quitting.
ui::View quickLook(Feed& feed, std::function<void()> quit);

} // namespace nocturo
