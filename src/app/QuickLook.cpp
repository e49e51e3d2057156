#include "app/QuickLook.h"

#include <string>
#include <utility>

#include "account/Account.h"
#include "app/Feed.h"
#include "ui/Format.h"

namespace nocturo {

namespace {

std::string dayLine(const Feed& feed)
{
    const auto& day = feed.activity.get();
    if (!day) {
        return feed.error.get();
    }
    return Format::duration(day->minutes) + " of " + Format::duration(static_cast<double>(day->limit))
        + " today";
}

} // namespace

ui::View quickLook(Feed& feed, std::function<void()> quit)
{
    const auto& email = feed.account().email.get();
    return ui::VStack({ ui::HAlignment::leading, 12 },
        { ui::Text("Nocturo"), ui::Text(dayLine(feed)).wrapping(),
            ui::when(email.has_value(), ui::Text("Signed in as " + email.value_or(""))),
            ui::Button("Quit Nocturo", std::move(quit)) })
        .padding(16)
        .frame({ .width = 340 })
        .darkScheme();
}

} // namespace nocturo
