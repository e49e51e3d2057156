/*
 * Draws the popover's iPhone section: a sign-in part driven by HandoffModel's state, a divider,
 * and a collapsible Wi-Fi pairing part. The view-state binding holds three things: the Wi-Fi open
 * flag, the copied flag, and a tick that a per-second task raises so the countdown redraws. Two
 * hooks put a shown code away: a task resets the model whenever a window resigns key or the
 * application resigns active, and onDisappear resets it when the section leaves. Buttons start a
 * request by spawning handoff.show, which ignores repeats while a request is loading.
 */
#include "link/IPhoneSection.h"

#include <chrono>
#include <memory>
#include <vector>

#include "account/Account.h"
#include "async/Continuation.h"
#include "async/NotificationCenter.h"
#include "async/Sleep.h"
#include "async/Spawn.h"
#include "link/HandoffModel.h"
#include "link/MacSharing.h"
#include "link/WiFiPairing.h"
#include "platform/ApplicationEvents.h"
#include "ui/MenuPill.h"
#include "ui/Palette.h"
#include "ui/SectionHeader.h"

namespace nocturo {

using ui::Font;
using ui::Weight;

namespace {

ui::View leadingStack(double spacing, std::vector<ui::View> children)
{
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = spacing }, std::move(children));
}

ui::View centredRow(double spacing, std::vector<ui::View> children)
{
    return ui::HStack({ .alignment = ui::VAlignment::center, .spacing = spacing }, std::move(children));
}

// The executor's wall clock as a WallTime, to be compared with a code's deadline.
base::WallTime wallNow()
{
    const double seconds = async::Executor::current().now(async::Clock::wall);
    return base::WallTime(std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(seconds)));
}

} // namespace

std::string IPhoneSection::summary() const
{
    // Non-empty only when sharing is on and at least one peer is connected.
    return sharing.enabled.get() && sharing.peers.get() > 0 ? "Connected on Wi-Fi" : "";
}

ui::View IPhoneSection::body() const
{
    const std::string detail = summary();
    // The accessibility label reads "iPhone, Connected on Wi-Fi" when there is a summary, and just
    // "iPhone" when it is empty.
    const SectionHeader header { "iphone", "iPhone", detail, open,
        detail.empty() ? "iPhone" : "iPhone, " + detail };
    // The closures keep a raw pointer, so the section's handoff model has to outlive the drawn
    // view.
    HandoffModel* model = &handoff;
    return header.over(leadingStack(12,
        {
            leadingStack(10, { signIn() }),
            ui::ShapeView(ui::Shape::rectangle()).fill(Palette::hairline).frame({ .height = 1 }),
            leadingStack(10, { wifi() }),
        })
                           .task([center = &center, model] { return putAwayOnResign(center, model); })
                           .onDisappear([model] { model->reset(); }));
}

ui::View IPhoneSection::signIn() const
{
    // When signed out, no code controls are shown, whatever the model's state.
    if (!account.email.get()) {
        return ui::Text("Sign in on this computer first.")
            .font(Font::system(12.5))
            .foreground(Palette::muted);
    }
    // The buttons capture this copy rather than *this.
    const IPhoneSection self = *this;
    const HandoffModel::State& now = handoff.state.get();
    ui::View below = ui::Empty();
    // Each state maps to one control: idle shows a start button, loading a spinner, failed the
    // error with a retry button, and showing the code.
    switch (now.kind) {
    case HandoffModel::State::idle:
        below = MenuPill { "Show sign-in code", true, [self] { self.show(); } }.body().accessibilityHint(
            "Shows a QR code for your iPhone camera");
        break;
    case HandoffModel::State::loading:
        below = centredRow(8,
            {
                ui::ProgressView().controlSize(ui::ControlSize::small),
                ui::Text("Making a code\u2026").font(Font::system(11.5)).foreground(Palette::muted),
            })
                    .frame({ .height = 28 });
        break;
    case HandoffModel::State::failed:
        below = leadingStack(10,
            {
                ui::Text(now.text)
                    .font(Font::system(11.5, Weight::medium))
                    .foreground(Palette::danger)
                    .wrapping()
                    .accessibilityUpdatesFrequently(),
                MenuPill { "Try again", true, [self] { self.show(); } },
            });
        break;
    case HandoffModel::State::showing:
        // In the model, showing is set through State::of, which fills code.
        below = code(*now.code);
        break;
    }
    return leadingStack(10,
        {
            ui::Text("Sign in on your iPhone with this account")
                .font(Font::system(12.5, Weight::medium))
                .wrapping(),
            std::move(below),
        });
}

ui::View IPhoneSection::code(const HandoffCode& shown) const
{
    // Once the countdown gives nothing, the expired row with "New code" replaces the QR code; the
    // model stays in showing until a reset or a new show.
    const auto left = HandoffModel::countdown(shown, wallNow());
    ui::View content = left ? leadingStack(10, { showing(*left) }) : centredRow(8, { expired() });
    // Redraws once a second while a code is shown, so the countdown moves and an expired code is seen.
    return std::move(content).task([state = state] { return redrawEverySecond(state); });
}

ui::View IPhoneSection::showing(const std::string& countdown) const
{
    HandoffModel* model = &handoff;
    ui::View image = ui::Empty();
    if (const auto& qr = handoff.qr.get()) {
        const ui::Shape frame = ui::Shape::roundedRectangle(10);
        // Two image pixels a point, never smoothed, so every module stays sharp for the camera.
        image = ui::Image(qr)
                    .resizable(ui::ContentMode::fit, ui::Interpolation::nearest)
                    .frame({ .width = qr->width / 2.0, .height = qr->height / 2.0 })
                    .padding(10)
                    .background(frame, ui::Color::white())
                    .strokeBorder(frame, Palette::hairline, 1)
                    .accessibilityElement(ui::AccessibilityChildren::ignore)
                    .accessibilityLabel("Sign-in QR code for your iPhone");
    }
    return leadingStack(10,
        {
            std::move(image),
            ui::Text("Point your iPhone camera at this. It opens Nocturo, or shows how to get it.")
                .font(Font::system(11.5))
                .wrapping(),
            centredRow(8,
                {
                    ui::Text(countdown)
                        .font(Font::system(11.5, Weight::medium).withMonospacedDigits())
                        .foreground(Palette::muted),
                    ui::Spacer(8),
                    MenuPill { "Hide", false, [model] { model->reset(); } },
                }),
        });
}

ui::View IPhoneSection::expired() const
{
    const IPhoneSection self = *this;
    return centredRow(8,
        {
            ui::Text("This code expired").font(Font::system(12, Weight::medium)).foreground(Palette::muted),
            ui::Spacer(8),
            MenuPill { "New code", true, [self] { self.show(); } },
        });
}

ui::View IPhoneSection::wifi() const
{
    // Copied into the closures so they can read and write the view state after this call returns.
    const ui::Binding<ViewState> viewState = state;
    const ViewState now = viewState.get();
    const bool isOpen = now.wifiOpen;
    ui::View toggle = ui::Button(
        centredRow(6,
            {
                ui::Text("Pair without the internet (same Wi-Fi)").font(Font::system(11.5, Weight::medium)),
                ui::Symbol("chevron.right").font(Font::system(9, Weight::semibold)).rotation(isOpen ? 90 : 0),
            })
            .foreground(Palette::muted)
            .contentShapeFull(),
        [viewState] {
            // The whole ViewState is read, changed and written back, so flipping wifiOpen keeps
            // copied and tick.
            ViewState next = viewState.get();
            next.wifiOpen = !next.wifiOpen;
            viewState.set(next);
        })
                          .accessibilityHint(isOpen ? "Collapse" : "Expand")
                          .accessibilityExpanded(isOpen);
    // Exposes just the copied field of the shared view state as a bool binding for WiFiPairing.
    const ui::Binding<bool> copied {
        [viewState] { return viewState.get().copied; },
        [viewState](bool value) {
            ViewState next = viewState.get();
            next.copied = value;
            viewState.set(next);
        },
    };
    // When closed, the pairing view is left out; opening or closing fades it in or out over 0.2 s
    // with ease-in-out.
    return leadingStack(10,
        {
            std::move(toggle),
            ui::when(isOpen, WiFiPairing { sharing, copied }.body().transition(ui::Transition::opacity)),
        })
        .animation({ ui::Curve::easeInOut, 0.2 });
}

void IPhoneSection::show() const
{
    // Spawned and not awaited; the outcome reaches the view through the model's published state.
    async::spawn(handoff.show());
}

async::Task<void> IPhoneSection::putAwayOnResign(async::NotificationCenter* center, HandoffModel* handoff)
{
    // After each reset the loop waits again, so every resign puts the code away; the loop runs
    // until its task is cancelled.
    for (;;) {
        // Observes both notifications, and the first one to arrive resumes the wait; cancelling
        // clears the list of subscriptions.
        auto watch = [center](async::Continuation<void> done) -> async::CancelFunction {
            auto watching = std::make_shared<std::vector<async::Subscription>>();
            for (const char* name : { platform::windowDidResignKey, platform::applicationDidResignActive }) {
                watching->push_back(center->addObserver(
                    name, std::nullopt, [done](const async::Notification&) mutable { done.resume(); }));
            }
            return [watching] { watching->clear(); };
        };
        co_await async::awaitCallback<void>(watch);
        handoff->reset();
    }
}

async::Task<void> IPhoneSection::redrawEverySecond(ui::Binding<ViewState> state)
{
    for (;;) {
        // Each tick changes the view state, which makes the code view redraw so the countdown and
        // the expiry show.
        co_await async::sleep(1);
        ViewState next = state.get();
        ++next.tick;
        state.set(next);
    }
}

} // namespace nocturo
