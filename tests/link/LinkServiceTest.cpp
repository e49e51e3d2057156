// The link end to end: the Qt TLS server on its own thread, advertised through the Avahi daemon of the
// test services, with `openssl s_client` as the phone.
#include <chrono>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include "base/Encoding.h"
#include "base/Json.h"
#include "link/LinkServer.h"
#include "platform/linux/AvahiAdvertiser.h"
#include "platform/qt/QtLinkTransport.h"

namespace nocturo {
namespace {

using namespace std::chrono_literals;

const QByteArray unavailable = "{\"v\":1,\"unavailable\":true}\n";

class LinkServiceTest : public testing::Test {
protected:
    LinkServiceTest()
    {
        server.setStateHandler([this](const std::string& text, int peers) {
            std::lock_guard lock(mutex);
            reports.push_back(text + " " + std::to_string(peers));
        });
    }
    ~LinkServiceTest() override
    {
        for (QProcess* phone : phones) {
            phone->kill();
            phone->waitForFinished();
            delete phone;
        }
    }

    // Waits until the last report is `text`.
    bool reported(const std::string& text, std::chrono::milliseconds limit = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex);
                if (!reports.empty() && reports.back() == text) {
                    return true;
                }
            }
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(20ms);
        }
        std::lock_guard lock(mutex);
        ADD_FAILURE() << "last report: " << (reports.empty() ? "none" : reports.back());
        return false;
    }

    // The port the service named `name` is advertised on, as a browser on the network finds it.
    int browsePort(const std::string& name)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            QProcess browse;
            browse.start("avahi-browse", { "-r", "-t", "-p", "_duskward._tcp" });
            browse.waitForFinished(10'000);
            for (const QByteArray& line : browse.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> fields = line.split(';');
                if (fields.size() >= 9 && fields[0] == "=" && fields[3].toStdString() == name
                    && fields[4] == "_duskward._tcp") {
                    return fields[8].toInt();
                }
            }
            std::this_thread::sleep_for(250ms);
        }
        return 0;
    }

    QProcess* phone(int port, const LinkCredential& credential, const QString& identity = "duskward-link-v1",
        const QString& version = "-tls1_2")
    {
        auto* process = new QProcess();
        process->start("openssl",
            { "s_client", "-connect", QString("127.0.0.1:%1").arg(port), version, "-cipher",
                "PSK-AES128-GCM-SHA256", "-psk", QString::fromStdString(base::hexEncode(credential.key)),
                "-psk_identity", identity, "-quiet", "-ign_eof" });
        process->waitForStarted();
        phones.push_back(process);
        return process;
    }

    static QByteArray line(QProcess* process)
    {
        for (int i = 0; i < 100 && !process->canReadLine(); ++i) {
            process->waitForReadyRead(100);
        }
        return process->readLine();
    }

    LinkSnapshot snapshot(double minutes)
    {
        LinkSnapshot s;
        s.capturedAt
            = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
        s.day = "2026-03-01";
        s.timezone = "America/Sao_Paulo";
        s.minutes = minutes;
        s.limit = 120;
        s.clients = { { "claude", true } };
        return s;
    }

    platform::AvahiAdvertiser advertiser;
    platform::QtLinkTransport transport { advertiser };
    LinkServer server { transport };
    std::mutex mutex;
    std::vector<std::string> reports;
    std::vector<QProcess*> phones;
    const LinkCredential credential = LinkCredential::generate();
};

TEST_F(LinkServiceTest, PairedPhoneReadsTheDayAndOthersCannot)
{
    server.start(credential);
    ASSERT_TRUE(reported("Ready for your iPhone 0"));
    const int port = browsePort(credential.id);
    ASSERT_GT(port, 0);

    QProcess* paired = phone(port, credential);
    ASSERT_TRUE(reported("Connected to your iPhone 1"));
    EXPECT_EQ(line(paired), unavailable);

    const LinkSnapshot day = snapshot(42);
    server.publish(day);
    EXPECT_EQ(base::decodeJsonText<LinkSnapshot>(line(paired).toStdString()), day);

    // A wrong key, a wrong identity or another protocol version never gets a line.
    const LinkCredential stranger = LinkCredential::generate();
    for (QProcess* intruder : { phone(port, stranger), phone(port, credential, "duskward-link-v2"),
             phone(port, credential, "duskward-link-v1", "-tls1_3") }) {
        EXPECT_TRUE(intruder->waitForFinished(10'000));
        EXPECT_FALSE(intruder->readAllStandardOutput().contains("\"v\":1"));
    }
    EXPECT_TRUE(reported("Connected to your iPhone 1"));

    // Anything the phone writes ends its connection.
    paired->write("x\n");
    EXPECT_TRUE(reported("Ready for your iPhone 0"));

    server.stop();
    EXPECT_TRUE(reported("Mac sharing is off 0"));
}

TEST_F(LinkServiceTest, SessionsAreNeverResumed)
{
    server.start(credential);
    ASSERT_TRUE(reported("Ready for your iPhone 0"));
    const int port = browsePort(credential.id);
    ASSERT_GT(port, 0);

    QProcess phone;
    phone.start("openssl",
        { "s_client", "-connect", QString("127.0.0.1:%1").arg(port), "-tls1_2", "-cipher",
            "PSK-AES128-GCM-SHA256", "-psk", QString::fromStdString(base::hexEncode(credential.key)),
            "-psk_identity", "duskward-link-v1", "-reconnect" });
    phone.closeWriteChannel();
    ASSERT_TRUE(phone.waitForFinished(30'000));
    const QByteArray output = phone.readAllStandardOutput();
    EXPECT_TRUE(output.contains("New, TLSv1.2, Cipher is PSK-AES128-GCM-SHA256")) << output.toStdString();
    EXPECT_FALSE(output.contains("Reused,")) << output.toStdString();
}

} // namespace
} // namespace nocturo
