/*
 * Keeps the published device state for the signed-in account: the hosted devices from the account,
 * the local tools from a scan, and which clients are installed. refresh() fills these, throttled
 * by refreshInterval and ignoring results from a changed account generation, and then upgrades the
 * settings of connected tools. connect(), reconnect() and remove() run one at a time through busy.
 * They mint or remove a device, write the tool's settings, report failures in problem, and end
 * with a forced refresh. state() and mismatched() compare the prefixes of local tools with those
 * of the hosted devices.
 */
#include "devices/DevicesModel.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "account/Account.h"
#include "account/AccountError.h"
#include "async/Executor.h"
#include "base/LocalCalendar.h"
#include "devices/ToolSetup.h"
#include "devices/ToolTemplates.h"
#include "ui/Format.h"

namespace nocturo {

namespace {

// True only for names listed in ToolSetup::clients, so other strings are never set up.
bool isClient(const std::string& client)
{
    return std::find(ToolSetup::clients.begin(), ToolSetup::clients.end(), client)
        != ToolSetup::clients.end();
}

// Assigns a fresh copy so observers see the change. A client that is already listed is left out.
void appendOnce(async::Published<std::vector<std::string>>& list, const std::string& client)
{
    if (std::find(list->begin(), list->end(), client) == list->end()) {
        auto next = list.get();
        next.push_back(client);
        list = std::move(next);
    }
}

// Wall-clock seconds from the executor of the current thread.
double now()
{
    return async::Executor::current().now(async::Clock::wall);
}

} // namespace

// Uses HOME only when it is an absolute path, then the user's password entry, and "/" when neither
// is available.
DevicesModel::Path DevicesModel::userHome()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

DevicesModel::DevicesModel(Account& account, Scan scan, Path home)
    : account_(account)
    , scan_(std::move(scan))
    , home_(std::move(home))
{
    // The default scan reads tools under the home directory given to the constructor.
    if (!scan_) {
        scan_ = [home = home_] { return LocalTools::scan(home); };
    }
}

// Also clears lastRefresh_ and upgradeChecked_, so the next refresh fetches again and connected
// tools are upgraded again.
void DevicesModel::reset()
{
    list = std::vector<HostedDevice> {};
    local = std::vector<LocalTool> {};
    loaded = false;
    lastRefresh_.reset();
    restart = std::vector<std::string> {};
    problem = std::nullopt;
    busy = std::nullopt;
    updated = std::vector<std::string> {};
    upgradeChecked_.clear();
}

async::Task<void> DevicesModel::refresh(bool force)
{
    // With no email on the account there is nothing to show, so the state is reset.
    if (!account_.email.get()) {
        reset();
        co_return;
    }
    // A clock that went back also counts as within the interval.
    if (!force && lastRefresh_ && now() - *lastRefresh_ < refreshInterval) {
        co_return;
    }
    // The time is stamped before the await, so a second non-forced refresh within the interval
    // returns early rather than fetching twice.
    lastRefresh_ = now();
    // If the account's generation changes while the fetch is awaited, the result belongs to the
    // old account and is discarded.
    const std::int64_t generation = account_.generation();
    // The local tools and installed clients are updated even when the fetch below fails.
    local = scan_();
    std::set<std::string> present;
    for (std::string_view client : ToolSetup::clients) {
        if (ToolSetup::installed(client, home_)) {
            present.emplace(client);
        }
    }
    installed = std::move(present);

    std::optional<std::vector<HostedDevice>> devices;
    try {
        devices = co_await account_.devices();
    } catch (...) {
        // After a failed fetch, clearing the stamp lets the next refresh, forced or not, try again
        // at once.
        lastRefresh_.reset();
        co_return;
    }
    if (account_.generation() != generation) {
        co_return;
    }
    list = std::move(*devices);
    loaded = true;
    // This runs after loaded is set, because until then state() reports ready rather than
    // connected.
    upgradeConnected();
}

// A tool belongs to the account when some hosted device has the same prefix; devices without a
// prefix never match.
bool DevicesModel::belongs(const LocalTool& tool) const
{
    return std::any_of(list->begin(), list->end(),
        [&](const HostedDevice& device) { return device.prefix && *device.prefix == tool.prefix; });
}

// A tool found on this Mac is ready before the list loads, and afterwards connected or elsewhere
// depending on its prefix. With no local tool, the client is ready if it is installed and
// notInstalled otherwise.
DevicesModel::ToolState DevicesModel::state(const std::string& client) const
{
    auto tool
        = std::find_if(local->begin(), local->end(), [&](const LocalTool& t) { return t.client == client; });
    if (tool != local->end()) {
        if (!loaded.get()) {
            return ToolState::ready;
        }
        return belongs(*tool) ? ToolState::connected : ToolState::elsewhere;
    }
    return installed->contains(client) ? ToolState::ready : ToolState::notInstalled;
}

std::vector<LocalTool> DevicesModel::mismatched() const
{
    return loaded.get() ? mismatched(local.get(), list.get()) : std::vector<LocalTool> {};
}

// Returns the local tools whose prefix no hosted device carries, such as keys from another
// account.
std::vector<LocalTool> DevicesModel::mismatched(
    const std::vector<LocalTool>& local, const std::vector<HostedDevice>& devices)
{
    std::set<std::string> prefixes;
    for (const HostedDevice& device : devices) {
        if (device.prefix) {
            prefixes.insert(*device.prefix);
        }
    }
    std::vector<LocalTool> tools;
    std::copy_if(local.begin(), local.end(), std::back_inserter(tools),
        [&](const LocalTool& tool) { return !prefixes.contains(tool.prefix); });
    return tools;
}

bool DevicesModel::isThisMac(const HostedDevice& device) const
{
    return device.prefix && std::any_of(local->begin(), local->end(), [&](const LocalTool& t) {
        return t.prefix == *device.prefix;
    });
}

// On failure this sets problem and clears busy itself, so callers only need to return when it
// gives nothing.
async::Task<std::optional<MintedDevice>> DevicesModel::mint(std::string client)
{
    const std::string label = LocalTools::label();
    const std::string timezone = base::currentTimeZoneIdentifier();
    std::exception_ptr failure;
    try {
        co_return co_await account_.mintDevice(client, label, timezone);
    } catch (...) {
        failure = std::current_exception();
    }
    problem = AccountError::from(failure).message();
    busy = std::nullopt;
    co_return std::nullopt;
}

async::Task<void> DevicesModel::finish(
    std::string client, std::string deviceId, std::optional<std::string> failure)
{
    // When writing the settings failed, the new device is removed again. A failure to remove is
    // ignored, and only the setup failure is shown.
    if (failure) {
        // The key never reached the tool, so the device would only be clutter on the account.
        try {
            co_await account_.removeDevice(deviceId);
        } catch (...) {
            // The device stays listed on the account; the user is told of the first failure.
        }
        problem = std::move(failure);
        busy = std::nullopt;
        co_return;
    }
    // The client is noted so restartNote() can tell the user to restart it.
    appendOnce(restart, client);
    // busy is cleared only after the forced refresh, so controls stay disabled until the list
    // shows the new device.
    co_await refresh(true);
    busy = std::nullopt;
}

async::Task<void> DevicesModel::connect(std::string client)
{
    // Only one operation runs at a time, and names that are not known clients are ignored.
    if (busy.get() || !isClient(client)) {
        co_return;
    }
    busy = client;
    problem = std::nullopt;
    auto minted = co_await mint(client);
    if (!minted) {
        co_return;
    }
    std::optional<std::string> failure;
    try {
        // Writes the client's setup with the new key. A throw is turned into a message that
        // finish() reports.
        ToolSetup::update(ToolTemplates::setup(client, minted->key), client, home_);
    } catch (...) {
        failure = ToolSetup::message(std::current_exception(), client);
    }
    co_await finish(client, minted->id, std::move(failure));
}

async::Task<void> DevicesModel::reconnect(LocalTool tool)
{
    if (busy.get()) {
        co_return;
    }
    busy = tool.client;
    problem = std::nullopt;
    auto minted = co_await mint(tool.client);
    if (!minted) {
        co_return;
    }
    std::optional<std::string> failure;
    try {
        LocalTools::replaceKey(tool, minted->key);
    } catch (...) {
        failure = Format::client(tool.client) + "'s settings changed. Try again.";
    }
    co_await finish(tool.client, minted->id, std::move(failure));
}

async::Task<void> DevicesModel::remove(HostedDevice device)
{
    if (busy.get()) {
        co_return;
    }
    // busy holds the device's id here, where the other operations hold a client name.
    busy = device.id;
    problem = std::nullopt;
    std::exception_ptr failure;
    try {
        co_await account_.removeDevice(device.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        problem = AccountError::from(failure).message();
        busy = std::nullopt;
        co_return;
    }
    // The device is dropped from the list right away, so it disappears even if the refresh below
    // fails.
    auto remaining = list.get();
    std::erase_if(remaining, [&](const HostedDevice& d) { return d.id == device.id; });
    list = std::move(remaining);
    co_await refresh(true);
    busy = std::nullopt;
}

void DevicesModel::upgradeConnected()
{
    for (const LocalTool& tool : local.get()) {
        // Only connected tools are checked, each once between resets.
        if (state(tool.client) != ToolState::connected || upgradeChecked_.contains(tool.client)) {
            continue;
        }
        // Marked before any file work, so a tool that fails isn't tried again until the next reset.
        upgradeChecked_.insert(tool.client);
        auto text = LocalTools::read(tool.file);
        if (!text) {
            continue;
        }
        auto match = LocalTools::keyPattern().firstMatch(*text);
        // The key in the file must still carry the tool's prefix, otherwise the settings are left
        // alone.
        if (!match || match->prefix != tool.prefix) {
            continue;
        }
        try {
            // When update() reports a change, the client is added to updated.
            if (ToolSetup::update(
                    ToolTemplates::setup(tool.client, std::string(match->key)), tool.client, home_)) {
                appendOnce(updated, tool.client);
            }
        } catch (...) {
            // The tool keeps its old settings and is tried again after the next reset.
        }
    }
}

// For example, clients "claude" and "a" give "To start reporting, start a new Claude Code session,
// and reopen " followed by Format::client("a") and the closing sentence.
std::optional<std::string> DevicesModel::restartNote(const std::vector<std::string>& clients)
{
    std::vector<std::string> parts;
    if (std::find(clients.begin(), clients.end(), "claude") != clients.end()) {
        parts.push_back("start a new Claude Code session");
    }
    std::string reopen;
    for (const std::string& client : clients) {
        // Claude is covered by the session part above; cursor and cline get no note at all.
        if (client == "claude" || client == "cursor" || client == "cline") {
            continue;
        }
        reopen += (reopen.empty() ? "" : " and ") + Format::client(client);
    }
    if (!reopen.empty()) {
        parts.push_back("reopen " + reopen);
    }
    // A list holding only cursor or cline, or an empty one, gives no note.
    if (parts.empty()) {
        return std::nullopt;
    }
    const std::string text = parts.size() == 2 ? parts[0] + ", and " + parts[1] : parts[0];
    return "To start reporting, " + text + ". Windows already open won't report until then.";
}

} // namespace nocturo
