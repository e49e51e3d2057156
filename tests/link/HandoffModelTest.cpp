/*
 * Tests the model that asks the account for a sign-in code, turns the code's URL into a QR image
 * and moves between idle, loading, showing and failed states. Each test starts show() as a
 * detached task on a manual executor, then answers or fails the fake account's pending handoff
 * call and runs the executor until idle so the model's continuation runs. A reset or an account
 * generation change makes a pending answer stale, and the model then ignores it. The error texts
 * and the countdown text are checked as plain functions of their inputs.
 */
#include <functional>

#include <gtest/gtest.h>

#include "account/AccountError.h"
#include "async/ManualExecutor.h"
#include "async/Spawn.h"
#include "link/HandoffModel.h"
#include "support/FakeAccount.h"

namespace nocturo {
namespace {

using namespace std::chrono_literals;
using State = HandoffModel::State;
using test::FakeAccount;

// A fixed wall time; every code from code() expires 300 seconds after it.
const base::WallTime received { std::chrono::seconds(1772377200) };

// The URL path is "/p/" plus 42 'x' and the suffix, so codes built with different suffixes compare
// unequal, which lets tests tell which answer the model kept.
HandoffCode code(std::string suffix = "a")
{
    const std::string path = "/p/" + std::string(42, 'x') + suffix;
    return { *base::Url::parse("https://nocturo.app" + path), received + 300s };
}

class HandoffModelTest : public testing::Test {
protected:
    // Tests start signed in; the signed-out cases clear the email themselves.
    HandoffModelTest() { account->email = "pip@example.com"; }
    ~HandoffModelTest() override { executor.reset(); }

    // Spawns show() without waiting for it, then runs queued work so the request has reached the
    // fake account before the test answers it.
    void press()
    {
        async::spawn(model.show());
        executor->runUntilIdle();
    }

    // Held by pointer so the destructor can reset it before the other members are destroyed.
    std::unique_ptr<async::ManualExecutor> executor = std::make_unique<async::ManualExecutor>(0.0);
    async::ExecutorScope scope { *executor };
    std::unique_ptr<FakeAccount> account = std::make_unique<FakeAccount>(*executor);
    std::vector<std::string> qrTexts;
    bool qrWorks = true;
    // The QR stub checks the 340-pixel size, records each text it is asked to encode, and returns
    // a 1x1 bitmap, or null while qrWorks is false to make encoding fail.
    HandoffModel model { *account,
        [this](std::string_view text, int pixels) -> std::shared_ptr<const ui::Bitmap> {
            EXPECT_EQ(pixels, 340);
            qrTexts.emplace_back(text);
            return qrWorks ? std::make_shared<const ui::Bitmap>(ui::Bitmap { 1, 1, { 0 } }) : nullptr;
        } };
};

// The QR is made once, from the code's URL text, and generation counts the one request started.
TEST_F(HandoffModelTest, ShowsTheCodeWithItsQR)
{
    press();
    EXPECT_EQ(model.state.get(), State::loading);
    EXPECT_EQ(model.generation, 1);
    account->handoffCalls.answer(code());
    executor->runUntilIdle();
    EXPECT_EQ(model.state.get(), State::of(code()));
    EXPECT_TRUE(model.qr.get());
    EXPECT_EQ(qrTexts, std::vector<std::string> { code().url.text() });
}

// A press while already loading starts no second request, so generation stays 1.
TEST_F(HandoffModelTest, TwoQuickPressesSendOneRequest)
{
    press();
    press();
    EXPECT_EQ(account->handoffCalls.calls(), 1);
    EXPECT_EQ(model.generation, 1);
}

// Signed out fails at once with no request, and generation does not move.
TEST_F(HandoffModelTest, SignedOutAsksNothing)
{
    account->email = std::nullopt;
    press();
    EXPECT_EQ(model.state.get(), State::failure("Your session ended. Sign in again."));
    EXPECT_EQ(account->handoffCalls.calls(), 0);
    EXPECT_EQ(model.generation, 0);
}

// The answer to the reset request leaves the model idle with no image, and the next press asks
// again, giving two calls.
TEST_F(HandoffModelTest, ResetDropsTheLateCode)
{
    press();
    model.reset();
    account->handoffCalls.answer(code());
    executor->runUntilIdle();
    EXPECT_EQ(model.state.get(), State::idle);
    EXPECT_FALSE(model.qr.get());

    press();
    EXPECT_EQ(account->handoffCalls.calls(), 2);
}

// The first answer belongs to the request dropped by reset, so the model stays loading until the
// second answer arrives.
TEST_F(HandoffModelTest, OnlyTheNewestRequestCounts)
{
    press();
    model.reset();
    press();
    account->handoffCalls.answer(code("1"));
    executor->runUntilIdle();
    EXPECT_EQ(model.state.get(), State::loading);
    account->handoffCalls.answer(code("2"));
    executor->runUntilIdle();
    EXPECT_EQ(model.state.get(), State::of(code("2")));
}

// After bumpGeneration both a value and an error are ignored, so the model stays loading instead
// of showing or failing.
TEST_F(HandoffModelTest, AccountChangeDropsValueAndError)
{
    press();
    account->bumpGeneration();
    account->handoffCalls.answer(code());
    executor->runUntilIdle();
    EXPECT_EQ(model.state.get(), State::loading);

    model.reset();
    press();
    account->bumpGeneration();
    account->handoffCalls.answerError(AccountError::unavailable);
    executor->runUntilIdle();
    EXPECT_EQ(model.state.get(), State::loading);
}

// A null image from the QR maker turns a good code into the update failure and leaves no image.
TEST_F(HandoffModelTest, NoQRImageIsAFailure)
{
    qrWorks = false;
    press();
    account->handoffCalls.answer(code());
    executor->runUntilIdle();
    EXPECT_EQ(model.state.get(), State::failure("Update Nocturo on this computer to show a sign-in code."));
    EXPECT_FALSE(model.qr.get());
}

TEST_F(HandoffModelTest, FailuresShowTheirText)
{
    press();
    account->handoffCalls.answerError(AccountError(AccountError::rateLimited, 30));
    executor->runUntilIdle();
    EXPECT_EQ(model.state.get(), State::failure("Too many tries. Wait a minute, then try again."));
}

// From each resting state, each event leads where the state table says, and the image goes with the code.
TEST_F(HandoffModelTest, EveryStateMovesOnAsTheTableSays)
{
    const std::string signedOutText = "Your session ended. Sign in again.";
    const std::string limitText = AccountError(AccountError::rateLimited, 30).message();
    // A resting state, the steps that reach it from idle, and the state and image presence
    // expected there.
    struct From {
        const char* name;
        std::function<void()> reach;
        State state;
        bool qr;
    };
    const From froms[] = {
        { "idle", [&] { model.reset(); }, State::idle, false },
        { "failed",
            [&] {
                press();
                account->handoffCalls.answerError(AccountError(AccountError::rateLimited, 30));
                executor->runUntilIdle();
            },
            State::failure(limitText), false },
        { "showing",
            [&] {
                press();
                account->handoffCalls.answer(code());
                executor->runUntilIdle();
            },
            State::of(code()), true },
    };
    struct Event {
        const char* name;
        std::function<void()> happen;
        std::optional<State> state; // none: the state it started from
        std::optional<bool> qr; // none: as it was
    };
    // The "show signed out" event leaves the image as it was, so from "showing" it expects the
    // failure text with the earlier image still present.
    const Event events[] = {
        { "show", [&] { press(); }, State::loading, false },
        { "show signed out",
            [&] {
                account->email = std::nullopt;
                press();
                account->email = "pip@example.com";
            },
            State::failure(signedOutText), std::nullopt },
        { "reset", [&] { model.reset(); }, State::idle, false },
        { "show, then a code",
            [&] {
                press();
                account->handoffCalls.answer(code("b"));
                executor->runUntilIdle();
            },
            State::of(code("b")), true },
        { "show, then an error",
            [&] {
                press();
                account->handoffCalls.answerError(AccountError::passLimit);
                executor->runUntilIdle();
            },
            State::failure(AccountError(AccountError::passLimit).message()), false },
    };
    // Three starting states times five events gives fifteen checked pairs.
    for (const From& from : froms) {
        for (const Event& event : events) {
            SCOPED_TRACE(std::string(from.name) + ", " + event.name);
            // Each pair starts from idle so the previous pair cannot affect it.
            model.reset();
            from.reach();
            ASSERT_EQ(model.state.get(), from.state);
            event.happen();
            EXPECT_EQ(model.state.get(), event.state.value_or(from.state));
            EXPECT_EQ(model.qr.get() != nullptr, event.qr.value_or(from.qr));
            model.reset();
            // Fails every outstanding call until answerError reports none left, so no pending
            // request carries into the next pair.
            while (account->handoffCalls.answerError(AccountError::unavailable)) { }
            executor->runUntilIdle();
        }
    }
}

TEST(HandoffModelMessage, Texts)
{
    // Wraps the error in an exception_ptr, the form in which the model receives failures.
    auto text = [](auto error) { return HandoffModel::message(std::make_exception_ptr(error)); };
    const std::string unreachable = "Can't reach Nocturo. Check your connection, then try again.";
    EXPECT_EQ(text(AccountError(AccountError::unavailable)), unreachable);
    // Any exception that is not an AccountError gets the unreachable text.
    EXPECT_EQ(text(std::runtime_error("socket")), unreachable);
    EXPECT_EQ(text(AccountError(AccountError::unsupported)),
        "Update Nocturo on this computer to show a sign-in code.");
    EXPECT_EQ(text(AccountError(AccountError::signedOut)), "Your session ended. Sign in again.");
    EXPECT_EQ(
        text(AccountError(AccountError::accountChanged)), "Nocturo switched to another account. Try again.");
    // Every other case says what the account says.
    for (int kind = AccountError::rateLimited; kind <= AccountError::accountChanged; ++kind) {
        // The second argument is 30 for every kind. The loop assumes every kind lies between
        // rateLimited and accountChanged in enum order.
        const AccountError error(static_cast<AccountError::Kind>(kind), 30);
        // signedOut and accountChanged are not skipped, so the texts checked above must equal
        // their own message().
        if (error.kind() != AccountError::unavailable && error.kind() != AccountError::unsupported) {
            EXPECT_EQ(text(error), error.message()) << kind;
        }
    }
}

TEST(HandoffModelCountdown, RoundsUpToWholeSeconds)
{
    const HandoffCode live = code();
    struct Case {
        double left;
        std::optional<std::string> text;
    };
    // Seconds left are rounded up to whole seconds: 299.2 gives 300, shown as 5:00, and 0.3 gives
    // 1, shown as 0:01. Zero or less gives no text.
    const Case cases[] = {
        { 300, "Expires in 5:00" },
        { 299.2, "Expires in 5:00" },
        { 65, "Expires in 1:05" },
        { 1, "Expires in 0:01" },
        { 0.3, "Expires in 0:01" },
        { 0, std::nullopt },
        { -5, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        // Builds the moment that leaves c.left seconds before the deadline, converted to
        // base::Duration.
        const auto now = live.deadline
            - std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(c.left));
        EXPECT_EQ(HandoffModel::countdown(live, now), c.text);
    }
}

} // namespace
} // namespace nocturo
