/*
 * Starts a throw-away D-Bus session bus and a secrets keyring daemon as child processes, all kept
 * inside a fresh temporary folder. environmentWith, start and finish build child environments,
 * spawn programs and reap them. The constructor writes the bus config and starts the bus.
 * startKeyring() then runs the daemon, and the lock, unlock and readiness steps run the probe
 * program with environment(). slowKeyring() freezes either the whole daemon or only its main
 * thread, and resumeKeyring() undoes either; stopKeyring() and the destructor call it first.
 */
#include "support/PrivateBus.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "support/Poll.h"

extern char** environ;

namespace nocturo::test {

// Starts from this process's environment, drops every variable named in changes, then adds back
// those with a non-empty value, so an empty value, like DISPLAY in environment(), removes the
// variable.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!changes.contains(text.substr(0, text.find('=')))) {
            result.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            result.push_back(name + "=" + value);
        }
    }
    return result;
}

// args and envCopy are owned here so data() yields the writable pointers posix_spawnp takes, alive
// through the call; a non-negative stdoutFd becomes the child's standard output, and -1 comes back
// when spawning fails.
pid_t start(std::vector<std::string> args, const std::vector<std::string>& environment, int stdoutFd)
{
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = environment;
    std::vector<char*> envp;
    for (auto& entry : envCopy) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    }
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

int finish(pid_t pid)
{
    int status = 0;
    // A child ended by a signal also gives -1, so callers comparing with an exit code never
    // mistake it for one.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

namespace {

// The password of the keyrings made here: made for the test, holding nothing else.
const std::string keyringPassword = "throw-away";

} // namespace

PrivateBus::PrivateBus(std::string probe)
    : probe_(std::move(probe))
{
    // mkdtemp rewrites dir_ in place; when it fails nothing is started and no address is set.
    if (mkdtemp(dir_.data()) == nullptr) {
        return;
    }
    std::ofstream(dir_ + "/bus.conf")
        << "<busconfig><type>session</type><listen>unix:path=" << dir_
        << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>";
    if (startBus()) {
        // Without the bus's id, so that the address names a bus started again there as well.
        address_ = "unix:path=" + dir_ + "/bus";
    }
}

bool PrivateBus::startBus()
{
    int out[2];
    if (pipe(out) != 0) {
        return false;
    }
    bus_ = start({ "dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile",
                     "--print-address=1" },
        environmentWith({}), out[1]);
    pids_.push_back(bus_);
    // The parent's copy of the write end must go, or the read below would never see end of file if
    // the daemon died before printing.
    close(out[1]);
    // The address comes once the bus listens.
    char c = 0;
    std::string printed;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        printed += c;
    }
    close(out[0]);
    return !printed.empty();
}

void PrivateBus::stopBus()
{
    if (bus_ > 0) {
        kill(bus_, SIGTERM);
        finish(bus_);
        std::erase(pids_, bus_);
        bus_ = -1;
    }
    stopKeyring();
}

PrivateBus::~PrivateBus()
{
    // A stopped or traced keyring is resumed first so SIGTERM can take effect.
    resumeKeyring();
    // Children end in reverse order of start; SIGCONT after SIGTERM wakes a process stopped by
    // SIGSTOP so it acts on the pending termination.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
        if (*it > 0) {
            kill(*it, SIGTERM);
            kill(*it, SIGCONT);
            finish(*it);
        }
    }
    std::filesystem::remove_all(dir_);
}

std::map<std::string, std::string> PrivateBus::environment() const
{
    return { { "DBUS_SESSION_BUS_ADDRESS", address_ }, { "HOME", dir_ }, { "XDG_RUNTIME_DIR", dir_ },
        { "XDG_DATA_HOME", dir_ + "/data" }, { "DISPLAY", "" } };
}

bool PrivateBus::startKeyring()
{
    int in[2];
    if (pipe(in) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    // The child keeps only the read end, so closing the parent's write end below ends the daemon's
    // input after the password.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    std::vector<std::string> env = environmentWith(environment());
    std::vector<char*> envp;
    for (auto& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    char* argv[] = { const_cast<char*>("gnome-keyring-daemon"), const_cast<char*>("--foreground"),
        const_cast<char*>("--unlock"), const_cast<char*>("--components=secrets"), nullptr };
    pid_t pid = -1;
    posix_spawnp(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    const bool written
        = write(in[1], keyringPassword.data(), keyringPassword.size()) == ssize_t(keyringPassword.size());
    close(in[1]);
    pids_.push_back(pid);
    keyring_ = pid;
    // Runs the probe every 20 ms until it exits with 1, up to pollLimitMs; a failed start or a
    // signal death gives -1 and the wait goes on.
    return written && pid > 0 && pollUntil([&] {
        return finish(start({ probe_, "expect", "readiness", "check", "x" }, environmentWith(environment())))
            == 1;
    });
}

void PrivateBus::stopKeyring()
{
    resumeKeyring();
    if (keyring_ <= 0) {
        return;
    }
    kill(keyring_, SIGTERM);
    finish(keyring_);
    std::erase(pids_, keyring_);
    keyring_ = -1;
}

bool PrivateBus::lockKeyring()
{
    return finish(start({ probe_, "lock", "-", "-" }, environmentWith(environment()))) == 0;
}

bool PrivateBus::unlockKeyring()
{
    return finish(start({ probe_, "unlock", "-", "-", keyringPassword }, environmentWith(environment())))
        == 0;
}

void PrintTo(Slowness slowness, std::ostream* out)
{
    *out << (slowness == Slowness::stopped ? "stopped" : "busy");
}

bool PrivateBus::slowKeyring(Slowness slowness)
{
    // Only one slowdown at a time, and only of a running keyring.
    if (slow_ || keyring_ <= 0) {
        return false;
    }
    if (slowness == Slowness::stopped) {
        if (kill(keyring_, SIGSTOP) != 0) {
            return false;
        }
        slow_ = slowness;
        return true;
    }
    // A tracer stop of the main thread alone: a signal would stop every thread of the daemon. The
    // keyring is a child of this process, so it may be traced.
    if (ptrace(PTRACE_SEIZE, keyring_, nullptr, nullptr) != 0) {
        return false;
    }
    // slow_ is set right after seizing, so resumeKeyring() detaches even if the interrupt below
    // fails.
    slow_ = slowness;
    int status = 0;
    // Seizing does not stop the tracee; PTRACE_INTERRUPT does, and waitpid with __WALL waits for
    // that stop.
    return ptrace(PTRACE_INTERRUPT, keyring_, nullptr, nullptr) == 0
        && waitpid(keyring_, &status, __WALL) == keyring_ && WIFSTOPPED(status);
}

void PrivateBus::resumeKeyring()
{
    if (!slow_) {
        return;
    }
    // exchange clears slow_ first, so a second call does nothing; detaching lets the traced thread
    // run again, while a SIGSTOP is undone with SIGCONT.
    if (std::exchange(slow_, std::nullopt) == Slowness::busy) {
        ptrace(PTRACE_DETACH, keyring_, nullptr, nullptr);
    } else {
        kill(keyring_, SIGCONT);
    }
}

} // namespace nocturo::test
