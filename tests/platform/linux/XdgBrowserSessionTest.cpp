/*
 * Exercises XdgBrowserSession, which opens an authorize URL through an injected opener, listens on
 * a callback socket in a private folder, and reports the callback URL or an error through its
 * completion. The fixture installs a QtExecutor as the current executor and gives each test its
 * own runtime folder. It also records every URL the opener sees and every completion. Tests
 * deliver callbacks through the real forwarder program, through xdg-open, or as raw bytes on the
 * socket, and use postedWorkDone to show that no completion was posted.
 */
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/XdgBrowserSession.h"
#include "platform/posix/CallbackSocket.h"
#include "platform/qt/QtExecutor.h"
#include "support/LocalSocketClient.h"
#include "support/QtLoop.h"
#include "support/ScratchFolder.h"

namespace nocturo::platform {
namespace {

// Uses the scheme passed to make(), so both the forwarder and the session accept it.
const std::string callback = "duskward://auth/callback?state=abc&code=the-code-123";

struct Outcome {
    std::optional<std::string> url;
    std::exception_ptr error;
};

// Yields the code only when the pointer holds a BrowserSessionError. A null pointer or any other
// exception gives nullopt, so tests can compare codes with EXPECT_EQ.
std::optional<BrowserSessionError::Code> codeOf(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const BrowserSessionError& e) {
        return e.code();
    } catch (...) {
    }
    return std::nullopt;
}

class XdgBrowserSessionTest : public testing::Test {
protected:
    // The session's folder sits under this test's runtime folder. The opener records each URL and
    // returns openerWorks, which lets a test act as a desktop with no browser.
    void SetUp() override
    {
        options.directory = runtime + "/nocturo";
        options.opener = [this](const std::string& url) {
            opened.push_back(url);
            return openerWorks;
        };
    }
    // Reads options when called, so a test can change them between two sessions. The completion
    // only appends, so outcomes.size() counts reports.
    std::unique_ptr<XdgBrowserSession> make()
    {
        return std::make_unique<XdgBrowserSession>(
            "https://web.example/oauth/authorize?x=1", "duskward",
            [this](std::optional<std::string> url, std::exception_ptr error) {
                outcomes.push_back({ std::move(url), error });
            },
            options);
    }

    std::string socketPath() const { return CallbackSocket::path(options.directory); }
    bool socketExists() const { return std::filesystem::exists(socketPath()); }

    // Runs the real forwarder as the desktop would, with this test's runtime folder.
    int forward(const std::string& argument)
    {
        // XDG_RUNTIME_DIR points the forwarder at this runtime folder. Tests read the exit code: 0
        // means delivered, 64 means refused, and non-zero means nothing listens.
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        process.setProcessEnvironment(environment);
        process.start(NOCTURO_CALLBACK_FORWARDER, { QString::fromStdString(argument) });
        EXPECT_TRUE(process.waitForFinished(10000));
        return process.exitCode();
    }

    // Writes to the socket as any local program could, holding the connection until the reader is done.
    bool writeRaw(const std::string& bytes)
    {
        // The descriptor stays open in held so that only the reader can end the connection;
        // readerDoneWithAll then shows the session has finished with every write. A failed connect
        // returns a negative value and is not kept.
        const int fd = test::sendAndKeepOpen(socketPath(), bytes);
        if (fd >= 0) {
            held.push_back(fd);
        }
        return fd >= 0;
    }
    bool readerDoneWithAll() const { return std::all_of(held.begin(), held.end(), test::readerHungUp); }
    void TearDown() override
    {
        for (const int fd : held) {
            ::close(fd);
        }
    }

    // Waits until what was posted to the executor before now has run: a completion posted earlier has
    // reported by then, so an empty list means none was posted.
    bool postedWorkDone()
    {
        // The flag is shared so the posted task never writes into a dead frame if the wait gives
        // up first.
        auto reached = std::make_shared<bool>(false);
        async::Executor::current().post([reached] { *reached = true; });
        return test::spinUntil([&] { return *reached; });
    }

    // Declaration order matters here. The scope is built after the executor and torn down before
    // it, and runtime is initialised from scratch, which must already exist.
    QtExecutor executor;
    async::ExecutorScope scope { executor };
    test::ScratchFolder scratch { "nocturo-runtime" };
    const std::string runtime = scratch.path();
    XdgBrowserSession::Options options;
    std::vector<std::string> opened;
    bool openerWorks = true;
    std::vector<Outcome> outcomes;
    std::vector<int> held;
};

TEST_F(XdgBrowserSessionTest, TheForwardedCallbackEndsTheSessionAndClosesTheSocket)
{
    auto session = make();
    ASSERT_TRUE(session->start());
    EXPECT_EQ(opened, std::vector<std::string> { "https://web.example/oauth/authorize?x=1" });
    ASSERT_TRUE(socketExists());
    // The private folder must be readable and writable by its owner only.
    struct stat folder { };
    ASSERT_EQ(::stat(options.directory.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    EXPECT_EQ(forward(callback), 0);
    ASSERT_TRUE(test::spinUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes[0].url, callback);
    EXPECT_FALSE(outcomes[0].error);
    EXPECT_FALSE(socketExists());

    // Nothing listens once the session has its answer.
    EXPECT_NE(forward(callback + "2"), 0);
    // Cancelling after the callback has arrived must add no second outcome.
    session->cancel();
    ASSERT_TRUE(postedWorkDone());
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(XdgBrowserSessionTest, GarbageOnTheSocketIsIgnored)
{
    auto session = make();
    ASSERT_TRUE(session->start());
    // These writes must not end the session: text that is not a URL, another scheme, a callback
    // with no newline before hang-up, a 1 MiB line, and 64 KiB of bare newlines.
    EXPECT_TRUE(writeRaw("not a url\n"));
    EXPECT_TRUE(writeRaw("https://evil.example/callback?code=x\n"));
    EXPECT_TRUE(writeRaw("duskward://auth/callback?code=no-newline-then-hang-up"));
    writeRaw("duskward://" + std::string(1 << 20, 'a') + "\n"); // the reader may hang up midway
    writeRaw(std::string(64 * 1024, '\n'));
    ASSERT_TRUE(test::spinUntil([&] { return readerDoneWithAll(); }));
    ASSERT_TRUE(postedWorkDone());
    EXPECT_TRUE(outcomes.empty());

    EXPECT_EQ(forward(callback), 0);
    ASSERT_TRUE(test::spinUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes[0].url, callback);
}

TEST_F(XdgBrowserSessionTest, CancelReportsCancelledLoginOnceAndStopsListening)
{
    auto session = make();
    ASSERT_TRUE(session->start());
    // A second cancel must not add a second report, and the socket is gone as soon as cancel
    // returns.
    session->cancel();
    session->cancel();
    EXPECT_TRUE(outcomes.empty()); // never inline
    EXPECT_FALSE(socketExists());
    ASSERT_TRUE(test::spinUntil([&] { return !outcomes.empty(); }));
    ASSERT_TRUE(postedWorkDone());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].url);
    EXPECT_EQ(codeOf(outcomes[0].error), BrowserSessionError::Code::canceledLogin);
}

TEST_F(XdgBrowserSessionTest, ADestroyedSessionNeverReports)
{
    auto session = make();
    ASSERT_TRUE(session->start());
    session->cancel();
    // Destroying the session before the posted cancellation runs must drop that cancellation.
    session.reset();
    ASSERT_TRUE(postedWorkDone());
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(XdgBrowserSessionTest, DoesNotStartWithoutABrowserOrAPrivateFolder)
{
    // A failing opener makes start fail and leaves no socket behind.
    openerWorks = false;
    auto session = make();
    EXPECT_FALSE(session->start());
    EXPECT_FALSE(socketExists());
    session->cancel();

    openerWorks = true;
    // A private folder whose parent does not exist cannot be used, so start fails without any
    // report.
    options.directory = runtime + "/missing/nocturo";
    auto noFolder = make();
    EXPECT_FALSE(noFolder->start());
    ASSERT_TRUE(postedWorkDone());
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(opened.size(), 1u); // the browser is not opened when the answer could not come back
}

TEST_F(XdgBrowserSessionTest, TheForwarderRefusesWhatIsNotACallback)
{
    auto session = make();
    ASSERT_TRUE(session->start());
    EXPECT_EQ(forward("https://example.com/"), 64);
    // The scheme prefix puts this URL over maxUrlBytes, so the forwarder refuses it as it refuses
    // a foreign scheme.
    EXPECT_EQ(forward("duskward:" + std::string(CallbackSocket::maxUrlBytes, 'a')), 64);
    // A callback forwarded after them is the one answer.
    EXPECT_EQ(forward(callback), 0);
    ASSERT_TRUE(test::spinUntil([&] { return !outcomes.empty(); }));
    ASSERT_TRUE(postedWorkDone());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].url, callback);
}

TEST_F(XdgBrowserSessionTest, TheRegisteredDesktopEntryHandsALinkToTheForwarder)
{
    // A desktop with nothing but this user's entry: xdg-open's own lookup of the scheme's handler.
    const std::string home = runtime + "/home";
    // A bare environment with HOME and XDG folders under the runtime folder, so xdg-open sees only
    // the entry registered below. DISPLAY defaults to :0 when unset.
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    environment.insert("HOME", QString::fromStdString(home));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(home + "/.local/share"));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home + "/.config"));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    environment.insert("DISPLAY", qEnvironmentVariable("DISPLAY", ":0"));
    const auto run = [&](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(10000));
        return process.exitCode();
    };
    ASSERT_EQ(run(NOCTURO_REGISTER_CALLBACK, { NOCTURO_CALLBACK_FORWARDER }), 0);

    auto session = make();
    ASSERT_TRUE(session->start());
    ASSERT_EQ(run("xdg-open", { QString::fromStdString(callback) }), 0);
    ASSERT_TRUE(test::spinUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes[0].url, callback);
}

} // namespace
} // namespace nocturo::platform
