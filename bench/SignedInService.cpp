// The service side of scripts/bench/startup's signed-in start: the tests' fake service on port 443 of
// loopback, a sign-in of this build saved in the session's keyring, and one line on standard output per
// request as it arrives: its CLOCK_MONOTONIC time in nanoseconds, method and path. The bench leads the
// build's own host names to loopback and trusts the fake's authority in a mount namespace of its own,
// so the release binary runs unchanged. Stops when its standard input closes.
// Usage: bench_signed_in_service <file to write the authority's PEM to>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

#include "account/AccountKeychain.h"
#include "account/BuildSettings.h"
#include "platform/linux/LibsecretStore.h"
#include "support/FakeService.h"

int main(int argc, char** argv)
{
    using namespace nocturo;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <authority.pem>\n", argv[0]);
        return 2;
    }
    std::mutex output;
    test::FakeService::Options options;
    options.port = 443;
    options.onRequest = [&output](const test::RecordedRequest& request) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::lock_guard lock(output);
        std::printf("%lld %s %s\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec,
            request.method.c_str(), request.path.c_str());
        std::fflush(stdout);
    };
    test::FakeService service(options);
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
    return 0;
}
