// URL parsing of arbitrary text: nothing may crash, and what parses reads the same when parsed again,
// also after the operations that rebuild its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/Url.h"

namespace {

using nocturo::base::Url;

void sameWhenReparsed(const Url& url)
{
    const auto again = Url::parse(url.text());
    if (!again || again->scheme() != url.scheme() || again->host() != url.host()
        || again->port() != url.port() || again->percentEncodedPath() != url.percentEncodedPath()
        || again->percentEncodedQuery() != url.percentEncodedQuery()
        || again->percentEncodedFragment() != url.percentEncodedFragment()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = Url::parse(text);
    if (!url) {
        return 0;
    }
    sameWhenReparsed(*url);
    (void)url->user();
    (void)url->password();
    (void)url->path();
    (void)url->pathComponents();
    const auto items = url->queryItems();
    (void)url->queryValue("code");
    const Url rebuilt = url->withQueryItems(items);
    sameWhenReparsed(rebuilt);
    // One empty item writes as an empty query, which reads as no item: the one ambiguous list.
    const bool ambiguous = items.size() == 1 && items.front().name.empty() && !items.front().value;
    if (!ambiguous && rebuilt.queryItems() != items) {
        std::abort();
    }
    sameWhenReparsed(url->appendingPathComponent(text.substr(0, 64)));
    return 0;
}
