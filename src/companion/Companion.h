#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account/Activity.h"
#include "account/HostedStatus.h"
#include "async/Signal.h"
#include "base/Url.h"
#include "companion/Feed.h"
#include "companion/ScreenEffect.h"
#include "devices/DevicesSection.h"
#include "link/IPhoneSection.h"
#include "ui/Color.h"
#include "ui/Stage.h"
#include "ui/View.h"

namespace nocturo {

class UpdateState;

// The popover: signed out, waitlisted or the dashboard (header, hero, day summary, settings card and
// footer), chosen afresh on every redraw from the feed and the account. It keeps only the view state
// of the popover (which sections are open, the waitlist's code field); everything else it reads.
class Companion {
public:
    // Opens the share window for a day, its stage and an optional referral link.
    using Share
        = std::function<void(const Activity& activity, Stage stage, const std::optional<base::Url>& link)>;

    // What the popover asks of the desktop. Everything must outlive the companion.
    struct Environment {
        platform::Defaults& defaults;
        platform::Workspace& workspace;
        async::NotificationCenter& center;
        // Ends the application at once, without confirmation.
        std::function<void()> quit;
        // Closes the application's key window, if there is one (the popover, while the user works in it).
        std::function<void()> closeKeyWindow;
        Share share;
        // The desktop's own page of notification settings, where it has one: the desktop's name for
        // its settings ("Settings") and how to open the page.
        struct SettingsPage {
            std::string name;
            std::function<void()> open;
        };
        std::optional<SettingsPage> notificationSettings;
    };

    enum class Face { restoring, signIn, waitlist, dashboard };

    // The header's status and the footer's note for a day at hand or not, from where days come from.
    struct Status {
        std::string connection;
        ui::Color circle;
        std::string note;
    };

    static constexpr const char* desktopPipKey = "desktopPipEnabled";
    static constexpr const char* screenEffectsKey = "screenEffectsEnabled";
    // How long a preview waits for the popover to be gone.
    static constexpr double previewDelay = 0.35;

    Companion(Feed& feed, UpdateState& updates, Environment environment);
    Companion(const Companion&) = delete;
    Companion& operator=(const Companion&) = delete;

    // The models the popover draws from; its host re-renders when any of them announces a change.
    std::vector<async::Observable*> observed() const;
    // Announced when the view state or one of the two stored settings changes.
    async::Signal<>& changed() { return changed_; }

    ui::View body();

    // The frame.
    static Face face(bool restoring, bool signedIn, bool waitlisted);
    static Status status(bool hasDay, Feed::Source source);
    ui::View restoring();
    ui::View signIn();
    ui::View waitlist();
    ui::View dashboard();
    ui::View header();
    std::string connection() const;
    ui::View footer();
    ui::View updateLink();
    ui::View quit();

    // The day summary.
    ui::View hero();
    std::string moodName() const;
    ui::View summary();
    ui::View time(const Activity& day) const;
    static ui::View stat(
        const std::string& title, const std::string& value, const std::optional<std::string>& note);
    static std::string tokenValue(const Activity& day);
    std::optional<std::string> tokenNote(const Activity& day) const;
    static std::string clientsValue(const Activity& day);
    static std::string split(const std::vector<HostedStatus::Share>& breakdown);
    ui::View nightPass(const HostedStatus& status);
    // Whole-number percent of the limit for a bar fraction; 0 when it is not a number or out of range.
    static long long percent(double fraction);
    // The fraction of the limit the bar shows.
    static double fraction(const Activity& day);

    // The settings card.
    ui::View settings();
    // With `titleOnSwitch` the trailing switch carries the title as its own label, so a reader hears
    // the title once, on the switch.
    static ui::View row(const std::string& icon, const std::string& title, std::vector<ui::View> trailing,
        bool titleOnSwitch = false);
    static ui::View divider();
    void previewEffect(ScreenEffect effect);
    static std::string effectTitle(ScreenEffect effect);
    // The update row's title for a version found in the background, else the application's version.
    static std::string updateTitle(const std::optional<std::string>& ready, const std::string& version);

    // The two stored settings, true until written.
    bool desktopPip() const;
    void setDesktopPip(bool on);
    bool screenEffects() const;
    void setScreenEffects(bool on);

    // View state: every section starts collapsed.
    bool iPhoneOpen = false;
    IPhoneSection::ViewState iPhone;
    bool devicesOpen = false;
    std::optional<std::string> devicesConfirming;
    bool accountOpen = false;
    bool invitesOpen = false;
    std::optional<std::string> invitesConfirming;
    std::string invitesLabel;
    std::string waitlistCode;
    // The device rows as last drawn, kept while their devices do not change.
    DevicesSection::Rows deviceRows;

private:
    ui::Binding<bool> flag(bool Companion::*member);
    // A binding to a view-state member that redraws the popover on every change.
    template <class T> ui::Binding<T> viewState(T Companion::*member)
    {
        return { [this, member] { return this->*member; },
            [this, member](T value) {
                this->*member = std::move(value);
                changed_.emit();
            } };
    }
    bool stored(const char* key) const;
    void store(const char* key, bool on);
    ui::View page(std::vector<ui::View> children) const;

    Feed& feed_;
    UpdateState& updates_;
    Environment environment_;
    async::Signal<> changed_;
    async::Subscription defaultsChanged_;
};

} // namespace nocturo
