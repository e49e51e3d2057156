// One libFuzzer entry for each outside input of the sign-in: NOCTURO_SIGN_IN picks the parser at compile
// time so each gets its own target and corpus.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "account/Account.h"
#include "account/AccountConfig.h"
#include "account/AccountError.h"
#include "account/AccountKeychain.h"
#include "account/BrowserSignIn.h"
#include "base/Text.h"
#include "platform/SecretStore.h"
#include "platform/posix/CallbackSocket.h"
#include "support/OneItemStore.h"

namespace {

using namespace nocturo;

[[maybe_unused]] void grant(std::string_view body)
{
    try {
        const Account::Grant grant = Account::Grant::decode(body);
        if (grant.expires_in != grant.expires_in) {
            std::abort(); // NaN is not a JSON number
        }
    } catch (const AccountError& error) {
        if (error.kind() != AccountError::unsupported) {
            std::abort();
        }
    }
}

[[maybe_unused]] void config(std::string_view body)
{
    if (const auto config = AccountConfig::decode(body); config && config->usable()) {
        if (!config->configured || !config->url || !config->publishableKey
            || config->publishableKey->empty()) {
            std::abort();
        }
    }
}

[[maybe_unused]] void email(std::string_view token)
{
    if (const auto address = BrowserSignIn::email(token)) {
        if (address->find('@') == std::string::npos || !base::isValidUtf8(*address)) {
            std::abort();
        }
    }
}

// The forwarder's line as the socket hands it over: the socket check first, then the sign-in's own.
[[maybe_unused]] void callback(std::string_view line)
{
    const bool accepted = platform::CallbackSocket::accepts(line, "duskward");
    if (accepted
        && (line.size() > platform::CallbackSocket::maxUrlBytes || line.rfind("duskward:", 0) != 0)) {
        std::abort();
    }
    try {
        const std::string code = BrowserSignIn::code(line, "st4te-0123456789");
        if (code.size() < 8 || code.size() > 1024) {
            std::abort();
        }
        for (const char c : code) {
            if (c <= ' ' || c > '~') {
                std::abort();
            }
        }
    } catch (const AccountError& error) {
        if (error.kind() != AccountError::signInExpired && error.kind() != AccountError::cancelled) {
            std::abort();
        }
    }
}

// The saved sign-in as the secret store hands it over.
[[maybe_unused]] void accountItem(std::string_view data)
{
    test::OneItemStore store { std::string(data) };
    const AccountKeychain::Read read = AccountKeychain::read(store);
    if (read.kind == AccountKeychain::Read::stored) {
        if (!read.record || read.record->refreshToken.empty()) {
            std::abort();
        }
        // What was read saves back to the same record.
        test::OneItemStore again(read.record->json());
        const AccountKeychain::Read reread = AccountKeychain::read(again);
        if (reread.kind != AccountKeychain::Read::stored || reread.record != read.record) {
            std::abort();
        }
    } else if (read.kind != AccountKeychain::Read::unreadable) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NOCTURO_SIGN_IN(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
