#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/Activity.h"
#include "base/Url.h"
#include "invites/ShareView.h"
#include "ui/Stage.h"

namespace nocturo {

// The process-wide owner of the one share window, opened by the popover and by the mascot.
class ShareWindow {
public:
    // Puts a view in the one window titled "Share your day" (made on first use, only hidden when
    // closed), centres it and brings it to the front.
    using Present = std::function<void(std::shared_ptr<ShareView> content)>;

    static ShareWindow& shared();

    void configure(ShareView::Services services, Present present);

    // Builds a new moment of the day and shows it with fresh content: no export, no hint.
    void show(const Activity& activity, Stage stage, const std::optional<base::Url>& link);

    // The moment a show makes (the clock and the QR code are read here).
    static ShareMoment moment(
        const Activity& activity, Stage stage, const std::optional<base::Url>& link, base::WallTime now);

    const std::shared_ptr<ShareView>& content() const { return content_; }

private:
    ShareView::Services services_;
    Present present_;
    std::shared_ptr<ShareView> content_;
};

} // namespace nocturo
