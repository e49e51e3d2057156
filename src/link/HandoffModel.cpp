/*
 * Requests the phone sign-in code and turns its link into a QR bitmap, publishing progress through
 * state and qr. show moves state from idle or failed to loading, and then to showing or failed;
 * reset returns it to idle. Both raise generation. show also keeps its own ticket and the
 * account's generation, so a result that arrives after either one has moved is dropped.
 */
#include "link/HandoffModel.h"

#include <cmath>
#include <cstdio>

#include "account/Account.h"
#include "account/AccountError.h"
#include "ui/QRCode.h"

namespace nocturo {

HandoffModel::State HandoffModel::State::of(HandoffCode code)
{
    State state(showing);
    state.code = std::move(code);
    return state;
}

HandoffModel::State HandoffModel::State::failure(std::string text)
{
    State state(failed);
    state.text = std::move(text);
    return state;
}

HandoffModel::HandoffModel(Account& account, QRMaker makeQR)
    : account_(account)
    , makeQR_(std::move(makeQR))
{
}

HandoffModel::QRMaker HandoffModel::defaultQR()
{
    // Wraps QRCode's optional image in a shared pointer, giving null when no image could be made.
    return [](std::string_view text, int pixels) -> std::shared_ptr<const ui::Bitmap> {
        auto image = QRCode::image(text, pixels);
        if (!image) {
            return nullptr;
        }
        return std::make_shared<const ui::Bitmap>(std::move(*image));
    };
}

async::Task<void> HandoffModel::show()
{
    // A second show while one is loading returns at once, so repeated taps do not stack requests.
    if (state.get().kind == State::loading) {
        co_return;
    }
    // Signed out: fails at once without a request and without raising generation.
    if (!account_.email.get()) {
        state = State::failure(signedOutText);
        co_return;
    }
    // For example, show takes ticket 3; if reset raises generation to 4 before the reply arrives,
    // the check after the await drops the reply.
    const std::int64_t ticket = ++generation;
    const std::int64_t session = account_.generation();
    state = State::loading;
    qr = nullptr;

    std::optional<HandoffCode> code;
    std::exception_ptr error;
    // Every exception is caught here and turned into a failed state by message.
    try {
        code = co_await account_.handoff();
    } catch (...) {
        error = std::current_exception();
    }
    if (generation != ticket || account_.generation() != session) {
        co_return;
    }
    if (!code) {
        state = State::failure(message(error));
        co_return;
    }
    // qr is set before state, so an observer that sees showing finds the image already in place; a
    // null image gives unsupportedText instead.
    qr = makeQR_(code->url.text(), qrPixels);
    if (qr.get()) {
        state = State::of(std::move(*code));
    } else {
        state = State::failure(unsupportedText);
    }
}

void HandoffModel::reset()
{
    ++generation;
    state = State::idle;
    qr = nullptr;
}

std::string HandoffModel::message(std::exception_ptr error)
{
    const AccountError accountError = AccountError::from(error);
    switch (accountError.kind()) {
    case AccountError::unavailable:
        return "Can't reach Nocturo. Check your connection, then try again.";
    case AccountError::unsupported:
        return unsupportedText;
    default:
        return accountError.message();
    }
}

std::optional<std::string> HandoffModel::countdown(const HandoffCode& code, base::WallTime now)
{
    // For example, 298.2 s left rounds up to 299 and gives "Expires in 4:59"; zero or less gives
    // nothing, and because the test is !(seconds > 0), NaN also gives nothing.
    const double left = std::chrono::duration<double>(code.deadline - now).count();
    const double seconds = std::ceil(left);
    if (!(seconds > 0)) {
        return std::nullopt;
    }
    // A deadline lies at most 300 s ahead; the cap only keeps a bad clock from overflowing.
    const long long whole = seconds > 1e9 ? 1'000'000'000LL : static_cast<long long>(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "Expires in %lld:%02lld", whole / 60, whole % 60);
    return std::string(text);
}

} // namespace nocturo
