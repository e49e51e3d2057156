#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nocturo::test {

// Environment of this process with some variables replaced (empty value: removed).
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes);
// Starts a program (looked up on PATH) with this environment; its standard output goes to `stdoutFd`
// when given. -1 when it could not be started.
pid_t start(std::vector<std::string> args, const std::vector<std::string>& environment, int stdoutFd = -1);
// Waits for the process: its exit status, or -1 when it did not exit normally.
int finish(pid_t pid);

// Two ways for a keyring to be slow to answer: the whole daemon stopped, so not even a ping is
// answered; or busy, its main thread (which serves the Secret Service) held while the thread of its bus
// connection runs on and answers pings, as in a keyring still starting with the session.
enum class Slowness { stopped, busy };
void PrintTo(Slowness slowness, std::ostream* out);

// A session bus of the test's own, in a temporary folder, with no activatable services; a keyring
// can be started on it. Every process started is stopped by its id. `probe` is the secret-store probe
// program, which tells when a keyring answers.
class PrivateBus {
public:
    explicit PrivateBus(std::string probe);
    ~PrivateBus();

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // What a client of this bus runs with: its address and a home of its own, no display.
    std::map<std::string, std::string> environment() const;
    // An unlocked keyring with a fresh default collection on this bus; false when it did not come up.
    bool startKeyring();
    void stopKeyring();
    // Locks the keyring's default collection, and unlocks it with its password as a login would.
    bool lockKeyring();
    bool unlockKeyring();
    // Makes the keyring slow until resumeKeyring() or the end. Call both from the same thread.
    bool slowKeyring(Slowness slowness);
    void resumeKeyring();
    // Ends the bus, and the keyring on it with it, as when the session's bus goes away; startBus()
    // starts a new one at the same address (with no keyring until startKeyring()).
    void stopBus();
    bool startBus();

    const std::string& address() const { return address_; }
    pid_t keyring() const { return keyring_; }

private:
    std::string probe_;
    std::string dir_ = "/tmp/nocturo-bus.XXXXXX";
    std::string address_;
    std::vector<pid_t> pids_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
    std::optional<Slowness> slow_;
};

} // namespace nocturo::test
