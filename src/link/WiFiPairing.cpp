/*
 * Builds the same-Wi-Fi pairing panel from MacSharing's published state and sends its buttons back
 * into MacSharing. body() picks one of three layouts: "Start pairing" while sharing is off, "Show
 * pairing code" while it is on with the code hidden, and the code with Copy and Hide once it is
 * revealed. Revealing and hiding write `sharing.code` directly, and `copied` is reset whenever the
 * code is hidden or access is revoked. The code is also hidden whenever the panel disappears.
 */
#include "link/WiFiPairing.h"

#include "link/MacSharing.h"
#include "platform/Pasteboard.h"
#include "ui/MenuPill.h"
#include "ui/Palette.h"

namespace nocturo {

using ui::Font;
using ui::Weight;

ui::View WiFiPairing::body() const
{
    // The closures capture this copy rather than `this`, so each one holds its own reference to
    // `sharing` and its own `copied` binding instead of a pointer to the panel value that body()
    // ran on.
    const WiFiPairing self = *this;
    ui::View controls = ui::Empty();
    if (sharing.enabled.get()) {
        ui::View code = ui::Empty();
        if (const auto& shown = sharing.code.get()) {
            code = ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 10 },
                {
                    // Said as the code appears, where the focus goes to Copy code.
                    ui::Text("Paste in Nocturo on iPhone \u2192 Activity \u2192 Connect your Mac.")
                        .font(Font::system(11.5))
                        .wrapping()
                        .accessibilityUpdatesFrequently(),
                    ui::Text(*shown)
                        .font(Font::system(9, Weight::regular, ui::Design::monospaced))
                        .foreground(Palette::ink)
                        .selectable()
                        .lineLimit(5)
                        .padding(8)
                        .frame({ .maxWidth = ui::infinity, .alignment = ui::Alignment::leading() })
                        .background(ui::Shape::roundedRectangle(8), Palette::paper),
                    ui::HStack({ .alignment = ui::VAlignment::center, .spacing = 8 },
                        {
                            MenuPill { copied.get() ? "Copied" : "Copy code", true, [self] { self.copy(); } },
                            MenuPill { "Hide", false, [self] { self.hide(); } },
                        }),
                });
        } else {
            code = MenuPill { "Show pairing code", false, [self] { self.show(); } };
        }
        controls = ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 10 },
            {
                std::move(code),
                ui::Button(ui::Text("Stop sharing and revoke access")
                               .font(Font::system(11.5, Weight::medium))
                               .foreground(Palette::danger),
                    [self] { self.stop(); }),
            });
    } else {
        controls = MenuPill { "Start pairing", false, [self] { self.start(); } };
    }
    return ui::VStack({ .alignment = ui::HAlignment::leading, .spacing = 10 },
        {
            ui::Text(sharing.detail.get()).font(Font::system(11.5)).foreground(Palette::muted),
            std::move(controls),
            ui::Text(note).font(Font::system(10.5)).foreground(Palette::muted).wrapping(),
        })
        // The code stays on screen only while the panel is.
        .onDisappear([self] { self.hide(); });
}

void WiFiPairing::start() const
{
    // Passing true reveals the code as soon as a credential is stored; MacSharing::enable also
    // restarts sharing that is already on.
    sharing.enable(true);
}

void WiFiPairing::show() const
{
    const auto& credential = sharing.credential();
    // With no credential the code is cleared rather than revealed, for example after a revoke or
    // after an enable that failed before storing one.
    sharing.code = credential ? std::optional(credential->pairingCode()) : std::nullopt;
}

void WiFiPairing::copy() const
{
    const auto shown = sharing.code.get();
    if (!shown) {
        return;
    }
    platform::Pasteboard& pasteboard = platform::Pasteboard::general();
    // The pasteboard is cleared first, so if setText fails it is left empty rather than holding
    // older text, and `copied` keeps its previous value.
    pasteboard.clear();
    // "Copied" only for a copy the desktop took.
    if (pasteboard.setText(*shown)) {
        copied.set(true);
    }
}

void WiFiPairing::hide() const
{
    sharing.code = std::nullopt;
    // Resetting `copied` makes the next reveal offer "Copy code" again instead of "Copied".
    copied.set(false);
}

void WiFiPairing::stop() const
{
    sharing.revoke();
    // `copied` is reset here as well, so "Copied" does not carry over to a later pairing.
    copied.set(false);
}

} // namespace nocturo
