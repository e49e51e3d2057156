// The feed against real neighbours: an HTTP server on loopback for the signed-out day, and the
// notification daemon of the test services for the reminder.
#include <QProcess>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "companion/Feed.h"
#include "platform/MemoryDefaults.h"
#include "platform/qt/FreedesktopNotifications.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtHttpTransport.h"
#include "support/FakeAccount.h"
#include "support/FakeDesktop.h"
#include "support/FakeService.h"
#include "support/InMemorySecretStore.h"
#include "support/QtLoop.h"

namespace nocturo {
namespace {

using test::ScriptedReply;

// A whole record with a fractional minute count and `enabled` set; the first test expects
// `minutes` to come back as exactly 42.5.
const std::string goodDay
    = R"({"minutes":42.5,"limit":90,"stage":"sleepy","clients":[{"client":"codex","active":true}],"enabled":true,"tokens":null})";

// Awaits the feed's read and stores the delay it returns into `*wait`, so a test can spin the Qt
// loop until `wait` holds a value.
async::Task<void> capture(async::Task<double> poll, std::optional<double>* wait)
{
    *wait = co_await std::move(poll);
}

class FeedServicesTest : public ::testing::Test {
protected:
    ~FeedServicesTest() override
    {
        executor.reset();
        feed.reset();
    }

    // Builds a new Feed on a FakeAccount and replaces any earlier one, so the row loop below can
    // call it once per row. With `live` true, the vampire test sees a reminder without calling
    // `readLocal` itself; the other tests pass false and read explicitly.
    void make(std::uint16_t port, platform::Notifications& notifications, bool live)
    {
        auto fake = std::make_unique<test::FakeAccount>(*executor);
        feed = std::make_unique<Feed>(Feed::Services { *executor, defaults, transport, secrets, notifications,
                                          workspace, center, port },
            nullptr, std::move(fake), live);
    }

    // The result of `spinUntil` is ignored here, so a read that never finishes within its wait
    // returns an empty optional and fails the caller's comparison with 10.
    std::optional<double> readLocal()
    {
        std::optional<double> wait;
        async::spawn(capture(feed->readLocal(), &wait));
        test::spinUntil([&] { return wait.has_value(); });
        return wait;
    }

    // Held by pointer so the destructor can reset it before the feed, ahead of the order in which
    // members are destroyed.
    std::unique_ptr<platform::QtExecutor> executor = std::make_unique<platform::QtExecutor>();
    async::ExecutorScope scope { *executor };
    async::NotificationCenter center { executor.get() };
    platform::MemoryDefaults defaults { &center };
    platform::QtHttpTransport transport;
    test::InMemorySecretStore secrets;
    test::FakeNotifications fakeNotifications;
    test::RecordingWorkspace workspace;
    // Plain HTTP on loopback; its port is handed to the Feed as the endpoint for the signed-out
    // day.
    test::FakeService service { test::FakeService::Options { .tls = false } };
    std::unique_ptr<Feed> feed;
};

TEST_F(FeedServicesTest, GoodLoopbackRecordIsTheLocalDayAndTheNextReadIsIn10Seconds)
{
    service.always("GET", "/api/activity", { 200, { { "Content-Type", "application/json" } }, goodDay, {} });
    make(service.port(), fakeNotifications, false);
    // A good read must leave an earlier error untouched, so the test seeds one and checks it
    // afterwards.
    feed->error = "before";

    EXPECT_EQ(readLocal(), 10);

    ASSERT_TRUE(feed->activity.get());
    EXPECT_EQ(feed->activity.get()->minutes, 42.5);
    EXPECT_EQ(feed->source.get(), Feed::Source::local);
    EXPECT_EQ(feed->error.get(), "before");
    const auto sent = service.requestsTo("GET", "/api/activity");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].chosenHeaders().empty());
}

TEST_F(FeedServicesTest, AnythingButAWholeRecordWithStatus200ReadsAsSignedOut)
{
    std::string oversized = goodDay;
    // Inserting after the opening brace keeps the JSON valid while adding over 65 × 1024 bytes of
    // padding, which puts the body past 64 KiB.
    oversized.insert(1, R"("padding":")" + std::string(65 * 1024, 'x') + R"(",)");
    struct Row {
        const char* name;
        std::optional<ScriptedReply> reply; // none: nothing listens
    };
    const Row rows[] = {
        { "status 404", ScriptedReply { 404, {}, goodDay, {} } },
        { "status 201", ScriptedReply { 201, {}, goodDay, {} } },
        { "redirect", ScriptedReply { 302, { { "Location", "/api/other" } }, {}, {} } },
        { "record without enabled",
            ScriptedReply { 200, {}, R"({"minutes":1,"limit":90,"stage":"pet","clients":[]})", {} } },
        { "body over 64 KiB", ScriptedReply { 200, {}, oversized, {} } },
        { "no answer within 3 s", ScriptedReply { 200, {}, goodDay, std::chrono::milliseconds(3500) } },
        { "nothing listening", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own server, so requests from one row never show up in another row's
        // checks.
        test::FakeService server { test::FakeService::Options { .tls = false } };
        if (row.reply) {
            server.always("GET", "/api/activity", *row.reply);
            // The redirect target serves a good day, so following the 302 would produce a record;
            // the check at the end of the loop proves the target was never asked.
            server.always("GET", "/api/other", { 200, {}, goodDay, {} });
        }
        const std::uint16_t port = server.port();
        // The port is taken first and the server is then stopped, so the feed connects to a port
        // where nothing listens.
        if (!row.reply) {
            server.stop();
        }
        make(port, fakeNotifications, false);
        // Every row starts from a good day and a prior error, so each failure must clear the day
        // and replace the error with the sign-in sentence.
        feed->activity = Activity::decode(goodDay);
        feed->error = "before";

        EXPECT_EQ(readLocal(), 10);

        EXPECT_FALSE(feed->activity.get());
        EXPECT_EQ(feed->source.get(), Feed::Source::local);
        EXPECT_EQ(feed->error.get(), Feed::signInSentence);
        if (row.reply) {
            EXPECT_TRUE(server.requestsTo("GET", "/api/other").empty());
        }
    }
}

struct Shown {
    std::string summary;
    std::string body;
};

// The daemon's history: {"data": [[{"summary": {"data": ...}, "body": {"data": ...}, ...}, ...]]}.
std::vector<Shown> dunstHistory()
{
    // Closing every shown notification first moves it into the history that the next command
    // prints, so freshly posted ones are counted.
    QProcess::execute("dunstctl", { "close-all" });
    QProcess process;
    process.start("dunstctl", { "history" });
    process.waitForFinished(5000);
    std::vector<Shown> shown;
    const auto json = nlohmann::json::parse(process.readAllStandardOutput().toStdString());
    // Only the first array under `data` is read; each entry's summary and body sit under their own
    // `data` keys.
    for (const auto& entry : json.at("data").at(0)) {
        shown.push_back({ entry.at("summary").at("data"), entry.at("body").at("data") });
    }
    return shown;
}

std::vector<Shown> reminders(const std::vector<Shown>& shown)
{
    std::vector<Shown> found;
    std::copy_if(shown.begin(), shown.end(), std::back_inserter(found),
        [](const Shown& s) { return s.summary == Feed::reminderTitle; });
    return found;
}

const std::string markerTitle = "FeedServicesTest marker";

// Sets `*done` only after `add` completes, which is what the vampire test waits on before it reads
// the history.
async::Task<void> post(platform::Notifications& notifications, bool* done)
{
    std::string identifier = "marker";
    platform::Notifications::Content content { markerTitle, "" };
    co_await notifications.add(std::move(identifier), std::move(content));
    *done = true;
}

TEST_F(FeedServicesTest, SignedOutVampireDayPostsTheReminderToTheNotificationDaemonOnce)
{
    const std::string vampire
        = R"({"minutes":130,"limit":120,"stage":"vampire","clients":[],"enabled":true})";
    service.always("GET", "/api/activity", { 200, {}, vampire, {} });
    // The daemon's history outlives a single test, so reminders are counted before and after
    // rather than expected to be absent.
    const std::size_t before = reminders(dunstHistory()).size();
    platform::FreedesktopNotifications notifications;
    make(service.port(), notifications, true);

    ASSERT_TRUE(test::spinUntil([&] { return reminders(dunstHistory()).size() == before + 1; }));
    // A second read of the same day posts nothing more. A marker posted after it on the same bus
    // connection reaches the daemon after anything that read posted, so once the marker is in the
    // history a second reminder would be too.
    std::optional<double> wait;
    async::spawn(capture(feed->readLocal(), &wait));
    ASSERT_TRUE(test::spinUntil([&] { return wait.has_value(); }));
    bool marked = false;
    async::spawn(post(notifications, &marked));
    ASSERT_TRUE(test::spinUntil([&] { return marked; }));
    const auto history = dunstHistory();
    ASSERT_TRUE(
        std::any_of(history.begin(), history.end(), [](const Shown& s) { return s.summary == markerTitle; }));

    const auto posted = reminders(history);
    ASSERT_EQ(posted.size(), before + 1);
    EXPECT_EQ(posted.front().body, Feed::limitBody);
    // The day the feed records as notified is today's key, which is what stops the second read
    // from posting again.
    EXPECT_THAT(defaults.string(Feed::notifiedDayKey),
        ::testing::Optional(Feed::dayKey(base::WallTime(std::chrono::system_clock::now()))));
}

} // namespace
} // namespace nocturo
