#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/Url.h"
#include "ui/Bitmap.h"
#include "ui/Stage.h"

namespace nocturo {

// The day as the share card draws it, fixed when the share window opens.
struct ShareMoment {
    Stage stage = Stage::pet;
    double minutes = 0;
    std::optional<double> tokens; // only when the total was really measured
    base::WallTime date;
    std::optional<base::Url> link; // the validated referral link
    std::shared_ptr<const ui::Bitmap> qr; // the link's QR code, 120 pixels wide

    // "Closing the laptop at 6:42 PM" and the stage's ending, in the user's locale and time zone.
    std::string subline() const;
    // The service's bare web host, followed by the link's path when there is a link.
    std::string footer() const;
    // "Nocturo-2026-12-15-1842.png": local time, ASCII digits, 24-hour clock whatever the language.
    std::string fileName() const;
    // The card's date line: abbreviated weekday, month and day in the user's locale ("Tue, Dec 15").
    std::string dateLine() const;
    // A dark card for the sleepy and vampire stages.
    bool dark() const;
};

} // namespace nocturo
