/*
 * Builds the popover's content from the feed and its account; the values are read once, when the
 * view is built.
 */
#include "app/QuickLook.h"

#include <string>
#include <utility>

#include "account/Account.h"
#include "app/Feed.h"
#include "async/Spawn.h"
#include "ui/Format.h"

namespace nocturo {

namespace {

std::string dayLine(const Feed& feed)
{
    const auto& day = feed.activity.get();
    // Without a day's activity the line falls back to the feed's error text.
    if (!day) {
        return feed.error.get();
    }
    return Format::duration(day->minutes) + " of " + Format::duration(static_cast<double>(day->limit))
        + " today";
}

} // namespace

ui::View quickLook(Feed& feed, std::function<void()> quit)
{
    Account& account = feed.account();
    const auto& email = account.email.get();
    // Sign-out is always enabled; sign-in is disabled while the account is busy. Each press starts
    // the account's task without waiting for it.
    ui::View session = email
        ? ui::Button("Sign out", [&account] { async::spawn(account.signOut()); })
        : ui::Button("Sign in", [&account] { async::spawn(account.signIn()); }).disabled(account.busy.get());
    // value_or avoids reading an empty optional, since each text argument is built before ui::when
    // decides.
    return ui::VStack({ ui::HAlignment::leading, 12 },
        { ui::Text("Nocturo"), ui::Text(dayLine(feed)).wrapping(),
            ui::when(email.has_value(), ui::Text("Signed in as " + email.value_or(""))),
            ui::when(account.problem->has_value(), ui::Text(account.problem->value_or("")).wrapping()),
            std::move(session), ui::Button("Quit Nocturo", std::move(quit)) })
        .padding(16)
        .frame({ .width = 340 })
        .darkScheme();
}

} // namespace nocturo
