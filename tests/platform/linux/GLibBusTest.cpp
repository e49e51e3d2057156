// The process outlives its session bus: GLib's shared bus connection, which the desktop's settings
// reads go through, would otherwise end it when the bus goes away.
#include <gio/gio.h>

#include <QProcess>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/linux/LinuxSystemState.h"
#include "support/QtLoop.h"
#include "support/ScopedEnv.h"
#include "support/ScratchFolder.h"

namespace nocturo::platform {
namespace {

// A session bus of the test's own; it starts no services.
class OwnBus {
public:
    explicit OwnBus(const std::string& folder)
        : socket_(folder + "/bus")
        , config_(folder + "/bus.conf")
    {
        std::ofstream(config_)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
                + socket_
                + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                  "<allow own=\"*\"/><allow send_type=\"method_call\"/><allow send_type=\"signal\"/>"
                  "<allow send_type=\"method_return\"/><allow send_type=\"error\"/>"
                  "<allow receive_type=\"method_call\"/><allow receive_type=\"signal\"/>"
                  "<allow receive_type=\"method_return\"/><allow receive_type=\"error\"/>"
                  "</policy></busconfig>\n";
    }
    ~OwnBus() { stop(); }

    std::string address() const { return "unix:path=" + socket_; }
    bool start()
    {
        daemon_.start("dbus-daemon",
            { "--config-file=" + QString::fromStdString(config_), "--nofork", "--nopidfile",
                "--print-address=1" });
        return daemon_.waitForReadyRead(10'000);
    }
    void stop()
    {
        daemon_.kill();
        daemon_.waitForFinished();
    }

private:
    std::string socket_;
    std::string config_;
    QProcess daemon_;
};

// GLib's shared connection as the libraries get it, once it is up.
GDBusConnection* sharedBus()
{
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

TEST(GLibBusTest, TheProcessOutlivesItsSessionBus)
{
    test::ScratchFolder folder;
    OwnBus bus(folder.path());
    ASSERT_TRUE(bus.start());
    const test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());

    LinuxSystemState state;
    // Reading the desktop's settings connects GLib to the bus.
    state.reduceMotion();
    GDBusConnection* connection = sharedBus();
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(g_dbus_connection_is_closed(connection));

    // The bus goes; GLib notices, and the process goes on (a SIGTERM would end the test here) and
    // still reads the settings. GLib's own handler of "closed", the one that would raise SIGTERM, runs
    // before a handler connected after it.
    bool closedHeard = false;
    g_signal_connect_after(connection, "closed",
        G_CALLBACK(
            +[](GDBusConnection*, gboolean, GError*, gpointer heard) { *static_cast<bool*>(heard) = true; }),
        &closedHeard);
    bus.stop();
    EXPECT_TRUE(test::spinUntil([&] { return closedHeard; }));
    EXPECT_TRUE(g_dbus_connection_is_closed(connection));
    state.reduceMotion();
    g_object_unref(connection);
}

} // namespace
} // namespace nocturo::platform
