/*
 * Keeps the services and presenter for the single share window, and on each show builds a fresh
 * share moment from the day's activity, wrapped in a new ShareView. configure has to run before
 * show: show copies the stored services into the view, and it only presents when a presenter was
 * set.
 */
#include "invites/ShareWindow.h"

#include <utility>

#include "account/ReferralLink.h"
#include "async/Executor.h"
#include "ui/QRCode.h"

namespace nocturo {

ShareWindow& ShareWindow::shared()
{
    // A function-local static, so the one instance is built on the first call and returned on
    // every later call.
    static ShareWindow window;
    return window;
}

void ShareWindow::configure(ShareView::Services services, Present present)
{
    services_ = std::move(services);
    present_ = std::move(present);
}

ShareMoment ShareWindow::moment(
    const Activity& activity, Stage stage, const std::optional<base::Url>& link, base::WallTime now)
{
    ShareMoment m;
    m.stage = stage;
    m.minutes = activity.minutes;
    // Tokens go into the moment only when the counter exists, is enabled and has observed
    // something; otherwise m.tokens stays unset.
    if (activity.tokens && activity.tokens->enabled && activity.tokens->observed()) {
        m.tokens = activity.tokens->total;
    }
    m.date = now;
    if (link) {
        m.link = ReferralLink::url(link->text());
    }
    // The QR code is made from the URL that ReferralLink gives back, not from the raw link, so a
    // link it turns down gets neither a link nor a QR code.
    if (m.link) {
        if (auto qr = QRCode::image(m.link->text(), 120)) {
            m.qr = std::make_shared<const ui::Bitmap>(std::move(*qr));
        }
    }
    return m;
}

void ShareWindow::show(const Activity& activity, Stage stage, const std::optional<base::Url>& link)
{
    // The executor's wall clock gives seconds as a double, which are cast to base::Duration to
    // stamp the moment's date.
    const std::chrono::duration<double> seconds(async::Executor::current().now(async::Clock::wall));
    content_ = std::make_shared<ShareView>(
        moment(activity, stage, link, base::WallTime(std::chrono::duration_cast<base::Duration>(seconds))),
        services_);
    if (present_) {
        present_(content_);
    }
}

} // namespace nocturo
