// The written commands and scripts run through /bin/sh with a stand-in curl on PATH that records its
// arguments and answers with a scripted reply: this shows the quoting holds, nothing but the key and
// the address goes out, and only the exact blocking shape gets through.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "account/BuildSettings.h"
#include "devices/ToolFixture.h"
#include "devices/ToolSetup.h"
#include "devices/ToolTemplates.h"

namespace nocturo {
namespace {

using test::ToolHome;

const std::string key = test::deviceKey("abcdefgh2345");
const std::string api = BuildSettings::current().apiEndpoint;

class ToolCommandsTest : public ::testing::Test {
protected:
    ToolCommandsTest()
    {
        // Records argv one per line, then prints the reply unless told to throw it away.
        home.put("bin/curl",
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/../args\"\n"
            "case \" $* \" in *' @- '*) cat > \"$(dirname \"$0\")/../headers\" ;; esac\n"
            "case \" $* \" in *' -o /dev/null '*) exit 0 ;; esac\n"
            "cat \"$(dirname \"$0\")/../reply\"\n",
            0755);
    }

    // Runs `command` with the tool's prompt on standard input; answers what it printed.
    std::string run(const std::string& command, const std::string& reply, const std::string& env = "")
    {
        home.put("reply", reply);
        home.put("command.sh", command);
        const std::string line = "cd '" + home.path().string() + "' && printf 'secret prompt' | env HOME='"
            + home.path().string() + "' PATH='" + (home / "bin").string() + ":/usr/bin:/bin' " + env
            + " /bin/sh command.sh";
        std::string out;
        if (FILE* pipe = ::popen(line.c_str(), "r")) {
            char buffer[512];
            while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
                out.append(buffer, n);
            }
            status = ::pclose(pipe);
        }
        return out;
    }
    std::string args() const { return ToolHome::read(home / "args"); }
    std::string headers() const { return ToolHome::read(home / "headers"); }

    ToolHome home;
    int status = -1;
};

TEST_F(ToolCommandsTest, ClaudeGatePassesOnlyTheExactBlockReply)
{
    const auto settings = ToolTemplates::setup("claude", key)["settings"];
    const std::string gate = settings["hooks"]["UserPromptSubmit"][0]["hooks"][0]["command"];
    const std::string block = R"({"decision":"block","reason":"Curfew. Go outside."})";
    EXPECT_EQ(run(gate, block + "\n", "DUSKWARD_KEY=" + key), block + "\n");
    EXPECT_EQ(args(), "-s\n--max-time\n2\n-H\n@-\n" + api + "/v1/gate\n");
    EXPECT_EQ(headers(), "Authorization: Bearer " + key + "\n") << "the key reaches curl only on its input";
    for (const std::string& other : { std::string(R"({"decision":"block","reason":"a\"b"})"),
             std::string(R"({"decision":"allow"})"), block + " trailing", std::string() }) {
        EXPECT_EQ(run(gate, other + "\n", "DUSKWARD_KEY=" + key), "") << other;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    const std::string statusLine = settings["statusLine"]["command"];
    EXPECT_EQ(run(statusLine, std::string("ok\x01\x1b[31m ") + std::string(300, 'x'), "DUSKWARD_KEY=" + key),
        "ok[31m " + std::string(200 - 9, 'x'));
}

TEST_F(ToolCommandsTest, CursorAndAntigravityAnswerInTheirOwnShapes)
{
    // Their commands find the key in the hooks file the setup wrote.
    ASSERT_TRUE(ToolSetup::update(ToolTemplates::setup("cursor", key), "cursor", home.path()));
    ASSERT_TRUE(ToolSetup::update(ToolTemplates::setup("antigravity", key), "antigravity", home.path()));
    const auto cursor = ToolTemplates::setup("cursor", key)["hooks"]["hooks"];
    const std::string gate = cursor["beforeSubmitPrompt"][0]["command"];
    EXPECT_EQ(run(gate, "nope\n"), "{\"continue\":true}\n");
    EXPECT_EQ(args(), "-s\n--max-time\n2\n-H\n@-\n" + api + "/v1/hook?event=pre\n");
    EXPECT_EQ(headers(), "Authorization: Bearer " + key + "\n");
    const std::string stop = R"({"continue":false,"user_message":"Bedtime"})";
    EXPECT_EQ(run(gate, stop + "\n"), stop + "\n");
    EXPECT_EQ(run(cursor["stop"][0]["command"], ""), "{}\n");

    const auto antigravity = ToolTemplates::setup("antigravity", key)["hooks"]["duskward"];
    const std::string terminate
        = R"({"injectSteps":[{"errorMessage":{"userMessage":"Bedtime"}}],"terminationBehavior":"terminate"})";
    EXPECT_EQ(run(antigravity["PreInvocation"][0]["command"], terminate + "\n"), terminate + "\n");
    EXPECT_EQ(run(antigravity["Stop"][0]["command"], ""), "");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(headers(), "Authorization: Bearer " + key + "\n");

    // A file with no key left sends no header and still answers in the tool's shape.
    home.put(".cursor/hooks.json", "{}");
    EXPECT_EQ(run(gate, stop + "\n"), stop + "\n");
    EXPECT_EQ(headers(), "");
}

TEST_F(ToolCommandsTest, ClineWrappersReachTheDispatcherWithTheirArgument)
{
    ASSERT_TRUE(ToolSetup::update(ToolTemplates::setup("cline", key), "cline", home.path()));
    const auto hooks = home / "Documents/Cline/Hooks";
    const std::string cancel = R"({"cancel":true,"errorMessage":"Bedtime"})";
    EXPECT_EQ(run("exec '" + (hooks / "UserPromptSubmit").string() + "'", cancel + "\n"), cancel + "\n");
    EXPECT_EQ(run("exec '" + (hooks / "UserPromptSubmit").string() + "'", "{\"cancel\":true}\n"),
        "{\"cancel\":false}\n");
    EXPECT_EQ(run("exec '" + (hooks / "TaskError").string() + "'", ""), "{\"cancel\":false}\n");
    EXPECT_NE(args().find(api + "/v1/hook?event=stop\n"), std::string::npos);
    EXPECT_EQ(
        run("exec '" + (hooks / "duskward").string() + "' 'x;touch pwned'", ""), "{\"cancel\":false}\n");
    EXPECT_FALSE(std::filesystem::exists(home / "pwned"));
}

} // namespace
} // namespace nocturo
