// Error bodies and Retry-After values of failed replies: any bytes must map to a case, never crash.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/AccountError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using nocturo::AccountError;
    static constexpr int statuses[] = { 200, 400, 401, 403, 404, 409, 422, 429, 500, 502 };
    if (size == 0)
        return 0;
    const int status = statuses[data[0] % std::size(statuses)];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // The text up to the first NUL is the Retry-After header, the rest the body.
    const auto split = rest.find('\0');
    std::string_view header = rest.substr(0, split);
    std::string_view body = split == std::string_view::npos ? rest : rest.substr(split + 1);

    const double seconds = AccountError::retryAfter(header);
    if (!(seconds >= 1 && seconds <= 600))
        std::abort();
    AccountError api = AccountError::api(status, body, header);
    if (api.kind() == AccountError::rateLimited && api.seconds() != seconds)
        std::abort();
    AccountError::auth(status, body, data[0] & 0x80 ? "refresh_token" : "authorization_code");
    return 0;
}
