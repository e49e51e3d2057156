// The awaitable form of HttpTransport, over the scripted transport and a manual executor.
#include <gtest/gtest.h>

#include "async/ManualExecutor.h"
#include "async/Spawn.h"
#include "support/ScriptedHttpTransport.h"

namespace nocturo::platform {
namespace {

using test::ScriptedHttpTransport;

// Holds the outcome of one send: a reply, a failure, or neither while the call has not settled.
struct Result {
    std::optional<HttpReply> reply;
    std::optional<HttpFailure> failure;
};

// The request is taken by value, so the coroutine frame owns it while the call is suspended.
async::Task<void> sendInto(HttpTransport& transport, HttpRequest request, Result& result)
{
    // An HttpError is caught and only its failure is kept, so each test reads the outcome from
    // result and never from the task.
    try {
        result.reply = co_await transport.send(std::move(request));
    } catch (const HttpError& error) {
        result.failure = error.failure();
    }
}

class HttpTransportSendTest : public ::testing::Test {
protected:
    async::ManualExecutor executor;
    async::ExecutorScope scope { executor };
    ScriptedHttpTransport transport { executor };
    Result result;
};

TEST_F(HttpTransportSendTest, YieldsTheReplyOnALaterTurn)
{
    transport.enqueue(ScriptedHttpTransport::reply(401, "nope", { { "WWW-Authenticate", "Bearer" } }));
    HttpRequest request;
    request.url = "https://service.test/v1/status";
    async::spawn(sendInto(transport, request, result), executor);

    // The reply lands only when the executor runs, so result is read after it has been drained.
    executor.runUntilIdle();

    ASSERT_TRUE(result.reply.has_value());
    EXPECT_EQ(result.reply->status, 401);
    EXPECT_EQ(result.reply->body, "nope");
    // The header was queued as WWW-Authenticate, so this lowercase lookup checks that header names
    // match without regard to case.
    EXPECT_EQ(result.reply->header("www-authenticate"), std::optional<std::string>("Bearer"));
    ASSERT_EQ(transport.requests().size(), 1u);
    EXPECT_EQ(transport.requests()[0].url, request.url);
}

TEST_F(HttpTransportSendTest, FailureIsThrownAsHttpError)
{
    transport.enqueue(ScriptedHttpTransport::failure(HttpFailure::untrusted));
    async::spawn(sendInto(transport, {}, result), executor);
    executor.runUntilIdle();
    EXPECT_EQ(result.failure, HttpFailure::untrusted);
    EXPECT_FALSE(result.reply.has_value());
}

TEST_F(HttpTransportSendTest, CancellingTheAwaitingTaskCancelsTheRequest)
{
    const auto task = async::spawn(sendInto(transport, {}, result), executor);
    executor.runUntilIdle();
    // The executor is drained first so the request is waiting before the cancel, which makes this
    // the case of cancelling a pending call.
    ASSERT_EQ(transport.waiting(), 1u);

    task.cancel();
    executor.runUntilIdle();

    EXPECT_EQ(transport.cancellations(), 1u);
    EXPECT_EQ(transport.waiting(), 0u);
    // The cancellation shows up in the awaiting coroutine as an HttpError with the cancelled
    // failure.
    EXPECT_EQ(result.failure, HttpFailure::cancelled);
    EXPECT_TRUE(task.isDone());
    // respond returns false when no request is waiting, which shows the cancelled request was
    // removed.
    EXPECT_FALSE(transport.respond(ScriptedHttpTransport::reply(200))) << "the cancelled call is settled";
}

} // namespace
} // namespace nocturo::platform
