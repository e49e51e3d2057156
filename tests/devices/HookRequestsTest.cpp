// The hooks written into each tool's files, run the way the tools run them (`sh -c "<command>"`, or
// the Cline script itself) with the real curl against the fake service: the service gets the path and
// the device key, and no process on the computer ever shows the key in its arguments.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "account/BuildSettings.h"
#include "devices/LocalTools.h"
#include "devices/ToolFixture.h"
#include "devices/ToolSetup.h"
#include "devices/ToolTemplates.h"
#include "support/FakeService.h"

namespace nocturo {
namespace {

using base::Json;
using test::ToolHome;

// Reads every process's arguments over and over until stopped, keeping those that mention `watched`
// (to show it saw the hooks) and every one that holds one of the `secrets`.
class ArgumentWatcher {
public:
    ArgumentWatcher(std::string watched, std::vector<std::string> secrets)
        : watched_(std::move(watched))
        , secrets_(std::move(secrets))
        , thread_([this] { run(); })
    {
    }
    ~ArgumentWatcher() { stop(); }

    void stop()
    {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::set<std::string> seen() const { return seen_; }
    std::set<std::string> leaks() const { return leaks_; }

private:
    // A process may end while it is read; whatever was read by then counts.
    static std::string read(const std::string& path)
    {
        std::string text;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return text;
        }
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return text;
    }

    void run()
    {
        while (!stopping_) {
            DIR* proc = ::opendir("/proc");
            if (proc == nullptr) {
                return;
            }
            while (const dirent* entry = ::readdir(proc)) {
                if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
                    continue;
                }
                std::string arguments = read(std::string("/proc/") + entry->d_name + "/cmdline");
                std::replace(arguments.begin(), arguments.end(), '\0', ' ');
                if (arguments.find(watched_) != std::string::npos) {
                    seen_.insert(arguments);
                }
                for (const std::string& secret : secrets_) {
                    if (arguments.find(secret) != std::string::npos) {
                        leaks_.insert(arguments);
                    }
                }
            }
            ::closedir(proc);
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // hooks live for 100 ms at least
        }
    }

    std::string watched_;
    std::vector<std::string> secrets_;
    std::set<std::string> seen_;
    std::set<std::string> leaks_;
    std::atomic<bool> stopping_ { false };
    std::thread thread_;
};

// One hook run as a child process: /bin/sh -c <command> with the given environment and the prompt
// on its standard input.
class HookRun {
public:
    HookRun(const std::string& command, const std::vector<std::string>& environment)
    {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<char*> argv { const_cast<char*>("sh"), const_cast<char*>("-c"),
            const_cast<char*>(command.c_str()), nullptr };
        std::vector<char*> envp;
        for (const std::string& variable : environment) {
            envp.push_back(const_cast<char*>(variable.c_str()));
        }
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            ::execve("/bin/sh", argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        const std::string prompt = "secret prompt";
        [[maybe_unused]] const ssize_t written = ::write(input[1], prompt.data(), prompt.size());
        ::close(input[1]);
        output_ = output[0];
    }

    // What the hook printed, once it has ended.
    std::string finish()
    {
        std::string out;
        char buffer[512];
        for (ssize_t n; (n = ::read(output_, buffer, sizeof buffer)) > 0;) {
            out.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(output_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return out;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

class HookRequestsTest : public ::testing::Test {
protected:
    HookRequestsTest()
    {
        // Replies are held back a little, so that every hook is still running while the watcher looks
        // (well within the commands' own time limits).
        const std::chrono::milliseconds slow { 100 };
        service.always("GET", "/v1/gate", { 200, {}, R"({"decision":"block","reason":"Curfew."})", slow });
        service.always("GET", "/v1/statusline", { 200, {}, "Up late", slow });
        service.always("GET", "/v1/hook", { 200, {}, "{}", slow });
        // curl connects to the fake service in place of the API host and trusts its authority.
        home.put("ca.pem", test::TestAuthority::shared().caPem);
        const std::string host = api.substr(api.find("://") + 3);
        home.put("curl/.curlrc",
            "connect-to = " + host + ":443:127.0.0.1:" + std::to_string(service.port()) + "\ncacert = \""
                + (home / "ca.pem").string() + "\"\nnoproxy = \"*\"\n");
    }

    std::vector<std::string> environment(const Json& extra = Json::object()) const
    {
        std::vector<std::string> variables { "HOME=" + home.path().string(), "PATH=/usr/bin:/bin",
            "CURL_HOME=" + (home / "curl").string() };
        for (const auto& [name, value] : extra.items()) {
            variables.push_back(name + "=" + value.get<std::string>());
        }
        return variables;
    }

    // Runs every hook of the five tools at once, as written in their files now; answers each one's output.
    std::map<std::string, std::string> runAll()
    {
        const Json claude = base::parseJson(ToolHome::read(home / ".claude/settings.json"));
        const Json cursor = base::parseJson(ToolHome::read(home / ".cursor/hooks.json"))["hooks"];
        const Json antigravity
            = base::parseJson(ToolHome::read(home / ".gemini/config/hooks.json"))["duskward"];
        const auto cline = home / "Documents/Cline/Hooks";
        const std::vector<std::pair<std::string, std::string>> commands {
            { "claude gate", claude["hooks"]["UserPromptSubmit"][0]["hooks"][0]["command"] },
            { "claude stop", claude["hooks"]["Stop"][0]["hooks"][0]["command"] },
            { "claude status", claude["statusLine"]["command"] },
            { "cursor gate", cursor["beforeSubmitPrompt"][0]["command"] },
            { "cursor stop", cursor["stop"][0]["command"] },
            { "antigravity gate", antigravity["PreInvocation"][0]["command"] },
            { "antigravity stop", antigravity["Stop"][0]["command"] },
            { "cline prompt", "'" + (cline / "UserPromptSubmit").string() + "'" },
            { "cline step", "'" + (cline / "PostToolUse").string() + "'" },
            { "cline stop", "'" + (cline / "TaskComplete").string() + "'" },
        };
        std::vector<std::unique_ptr<HookRun>> runs;
        for (const auto& [name, command] : commands) {
            runs.push_back(std::make_unique<HookRun>(
                command, environment(name.rfind("claude", 0) == 0 ? claude["env"] : Json::object())));
        }
        std::map<std::string, std::string> outputs;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            outputs[commands[i].first] = runs[i]->finish();
        }
        return outputs;
    }

    // Path and query of every request the service got with `key`, sorted; requests with another
    // Authorization header (or none) are listed with it.
    std::multiset<std::string> received(const std::string& key) const
    {
        std::multiset<std::string> found;
        for (const auto& request : service.requests()) {
            const std::string target = request.path + (request.query ? "?" + *request.query : "");
            const auto authorization = request.header("Authorization");
            found.insert(authorization == "Bearer " + key
                    ? target
                    : target + " with " + authorization.value_or("no header"));
        }
        return found;
    }

    const std::string api = BuildSettings::current().apiEndpoint;
    const std::string key = test::deviceKey("watchedkey23", 'Q');
    const std::string newKey = test::deviceKey("swappedkey45", 'R');
    ToolHome home;
    test::FakeService service;
};

TEST_F(HookRequestsTest, TheServiceGetsTheKeyAndNoProcessArgumentsEverHoldIt)
{
    for (std::string_view client : ToolSetup::clients) {
        ASSERT_TRUE(ToolSetup::update(ToolTemplates::setup(client, key), client, home.path())) << client;
    }
    const std::multiset<std::string> expected { "/v1/gate", "/v1/statusline", "/v1/hook?event=stop",
        "/v1/hook?event=pre", "/v1/hook?event=stop", "/v1/hook?event=pre", "/v1/hook?event=stop",
        "/v1/hook?event=pre", "/v1/hook?event=step", "/v1/hook?event=stop" };
    ArgumentWatcher watcher(
        api.substr(api.find("://") + 3), { key.substr(key.size() - 43), newKey.substr(newKey.size() - 43) });

    const auto outputs = runAll();
    EXPECT_EQ(outputs.at("claude gate"), "{\"decision\":\"block\",\"reason\":\"Curfew.\"}\n");
    EXPECT_EQ(outputs.at("cursor gate"), "{\"continue\":true}\n");
    EXPECT_EQ(outputs.at("cline prompt"), "{\"cancel\":false}\n");
    EXPECT_EQ(received(key), expected);

    // A scan still finds every tool's key and a swap replaces it: the hooks send the new key.
    const auto tools = LocalTools::scan(home.path());
    ASSERT_EQ(tools.size(), 5u);
    for (const LocalTool& tool : tools) {
        EXPECT_EQ(tool.prefix, "watchedkey23") << tool.client;
        LocalTools::replaceKey(tool, newKey);
    }
    service.clearRequests();
    runAll();
    EXPECT_EQ(received(newKey), expected);

    watcher.stop();
    EXPECT_EQ(watcher.leaks(), std::set<std::string> {});
    // The watcher did see the hooks' processes (curl's own arguments name every path it asks for).
    for (const std::string path :
        { "/v1/gate", "/v1/statusline", "/v1/hook?event=pre", "/v1/hook?event=step" }) {
        const auto seen = watcher.seen();
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const std::string& arguments) {
            return arguments.rfind("curl ", 0) == 0 && arguments.find(path) != std::string::npos;
        })) << path;
    }
}

} // namespace
} // namespace nocturo
