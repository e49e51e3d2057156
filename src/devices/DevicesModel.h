#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/HostedDevice.h"
#include "account/MintedDevice.h"
#include "async/Published.h"
#include "async/Task.h"
#include "devices/LocalTools.h"

namespace nocturo {

class Account;

// The connected coding tools: which tools are on this computer, which hold a device key and whether
// that key belongs to the signed-in account, the account's devices, and the three user operations
// (connect, reconnect to this account, remove). Keeps no key: keys live only in the tools' files and
// are found again by scanning them at every refresh.
class DevicesModel : public async::Observable {
public:
    using Path = std::filesystem::path;
    using Scan = std::function<std::vector<LocalTool>()>;

    enum class ToolState {
        notInstalled,
        ready,
        connected,
        elsewhere, // its key belongs to another account
    };

    // The least wait between two refreshes that are not forced.
    static constexpr double refreshInterval = 300;

    // `home` is the folder whose tools are connected (the user's home by default). The default scan is
    // LocalTools::scan(home).
    explicit DevicesModel(Account& account, Scan scan = {}, Path home = userHome());

    async::Published<std::vector<HostedDevice>> list { *this };
    async::Published<std::vector<LocalTool>> local { *this };
    // A device list was applied since the last reset.
    async::Published<bool> loaded { *this, false };
    // The client id (connect, reconnect) or device id (remove) of the operation under way.
    async::Published<std::optional<std::string>> busy { *this };
    async::Published<std::optional<std::string>> problem { *this };
    // Clients connected or reconnected since the last reset, in order of first success.
    async::Published<std::vector<std::string>> restart { *this };
    async::Published<std::set<std::string>> installed { *this };
    // Clients whose settings were brought up to date since the last reset.
    async::Published<std::vector<std::string>> updated { *this };

    // Forgets everything of the signed-in account; `installed` describes this computer and stays.
    void reset();
    // Signed out: resets. Unless forced, does nothing within refreshInterval of the last start. A list
    // that arrives after a change of sign-in is dropped. Never throws.
    async::Task<void> refresh(bool force);

    ToolState state(const std::string& client) const;
    // This computer's tools whose key matches none of the account's devices; empty until loaded.
    std::vector<LocalTool> mismatched() const;
    static std::vector<LocalTool> mismatched(
        const std::vector<LocalTool>& local, const std::vector<HostedDevice>& devices);
    bool isThisMac(const HostedDevice& device) const;

    // The user operations report failures only through `problem`, and return at once while busy.
    async::Task<void> connect(std::string client);
    async::Task<void> reconnect(LocalTool tool);
    async::Task<void> remove(HostedDevice device);

    // The hint after connecting: which tools need a new session before they report.
    static std::optional<std::string> restartNote(const std::vector<std::string>& clients);

    std::optional<double> lastRefresh() const { return lastRefresh_; }
    const std::set<std::string>& upgradeChecked() const { return upgradeChecked_; }
    const Path& home() const { return home_; }

    // $HOME when it is an absolute path, else the account database's home folder.
    static Path userHome();

private:
    // Mints a device for `client`; on failure sets the problem, clears busy and answers nothing.
    async::Task<std::optional<MintedDevice>> mint(std::string client);
    // The end of a connect or reconnect: `failure` undoes the minted device, else the tool is new.
    async::Task<void> finish(std::string client, std::string deviceId, std::optional<std::string> failure);
    // Brings the settings of connected tools up to the current templates, once per tool per sign-in.
    void upgradeConnected();
    bool belongs(const LocalTool& tool) const;

    Account& account_;
    Scan scan_;
    Path home_;
    std::set<std::string> upgradeChecked_;
    std::optional<double> lastRefresh_; // wall clock
};

} // namespace nocturo
