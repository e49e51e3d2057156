// The service side of scripts/bench/startup's signed-in start: the tests' fake service on port 443 of
// loopback, a sign-in of this build saved in the session's keyring, and one line on standard output per
// request as it arrives: its CLOCK_MONOTONIC time in nanoseconds, method and path. The bench leads the
// build's own host names to loopback and trusts the fake's authority in a mount namespace of its own,
// so the release binary runs unchanged. Stops when its standard input closes, and then takes the saved
// sign-in out of the keyring again. With "waitlist", the account is one still waiting for an invite,
// until it joins: once the service has answered a join, it answers with the member's day.
// Also serves the signed-in faces of the end-to-end accessibility test.
// Usage: nocturo-signed-in-service <file to write the authority's PEM to> [waitlist]
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string_view>

#include "account/AccountKeychain.h"
#include "account/BuildSettings.h"
#include "platform/linux/LibsecretStore.h"
#include "support/FakeService.h"

int main(int argc, char** argv)
{
    using namespace nocturo;
    const bool waitlist = argc == 3 && std::string_view(argv[2]) == "waitlist";
    if (argc != 2 && !waitlist) {
        std::fprintf(stderr, "usage: %s <authority.pem> [waitlist]\n", argv[0]);
        return 2;
    }
    std::mutex output;
    // Set once the service is up; the app that may join starts only after "ready".
    test::FakeService* joinable = nullptr;
    test::FakeService::Options options;
    options.port = 443;
    // Links the service hands out (the phone's sign-in code) point at the build's own web host.
    options.brandHost = BuildSettings::current().webHost();
    options.onRequest = [&output, &joinable](const test::RecordedRequest& request) {
        // Told before the join is answered (as a member, the built-in reply): the waitlist's own
        // answers go, so the next day poll brings the dashboard's day rather than "invite required".
        if (joinable != nullptr && request.method == "POST" && request.path == "/v1/access") {
            joinable->clearScripts();
        }
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::lock_guard lock(output);
        std::printf("%lld %s %s\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec,
            request.method.c_str(), request.path.c_str());
        std::fflush(stdout);
    };
    test::FakeService service(options);
    if (waitlist) {
        const platform::HttpHeaders json { { "Content-Type", "application/json" } };
        service.always("GET", "/v1/status", { 403, json, R"({"error":"invite_required"})" });
        service.always("GET", "/v1/access",
            { 200, json,
                R"({"member":false,"shareUrl":"https://nocturo.example/r/abcdefgh","referrals":0,)"
                R"("waitlist":{"position":12,"waiting":480,"referred":false}})" });
        joinable = &service;
    }
    std::ofstream(argv[1]) << test::TestAuthority::shared().caPem;

    const std::string email = "bench@example.com";
    platform::LibsecretStore store;
    AccountKeychain::save(
        store, { email, service.issueRefreshToken(email), BuildSettings::current().clientId });
    {
        const std::lock_guard lock(output);
        std::printf("ready\n");
        std::fflush(stdout);
    }
    while (std::getchar() != EOF) { }
    // The next program started in this session finds no sign-in left behind.
    store.remove(AccountKeychain::base());
    return 0;
}
