#include "base/Url.h"

#include <gtest/gtest.h>

namespace nocturo::base {
namespace {

Url parsed(std::string_view text)
{
    auto url = Url::parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url ? *url : *Url::parse("x:");
}

TEST(Url, KeepsComponentsAsWritten)
{
    const Url url = parsed("HTTPS://us%40er:p%3Ass@Example.COM:8443/a%20b/c/?q=1#Frag");
    EXPECT_EQ(url.scheme(), "HTTPS");
    EXPECT_EQ(url.user(), "us@er");
    EXPECT_EQ(url.password(), "p:ss");
    EXPECT_EQ(url.host(), "Example.COM");
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.path(), "/a b/c/");
    EXPECT_EQ(url.percentEncodedPath(), "/a%20b/c/");
    EXPECT_EQ(url.percentEncodedQuery(), "q=1");
    EXPECT_EQ(url.percentEncodedFragment(), "Frag");
    EXPECT_EQ(url.text(), "HTTPS://us%40er:p%3Ass@Example.COM:8443/a%20b/c/?q=1#Frag");
    EXPECT_EQ(url.pathComponents(), (std::vector<std::string> { "/", "a b", "c" }));
}

TEST(Url, KeepsAbsentApartFromEmpty)
{
    struct Row {
        const char* text;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
        std::optional<std::string> host;
        std::optional<int> port;
    };
    const Row rows[] = {
        { "https://h/x", std::nullopt, std::nullopt, "h", std::nullopt },
        { "https://h/x?", "", std::nullopt, "h", std::nullopt },
        { "https://h/x#", std::nullopt, "", "h", std::nullopt },
        { "https://h:/x", std::nullopt, std::nullopt, "h", std::nullopt },
        { "https://h:443", std::nullopt, std::nullopt, "h", 443 },
        { "file:///tmp", std::nullopt, std::nullopt, "", std::nullopt },
        { "duskward:callback?a", "a", std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Url url = parsed(row.text);
        EXPECT_EQ(url.percentEncodedQuery(), row.query);
        EXPECT_EQ(url.percentEncodedFragment(), row.fragment);
        EXPECT_EQ(url.host(), row.host);
        EXPECT_EQ(url.port(), row.port);
    }
    EXPECT_FALSE(parsed("https://h/").user().has_value());
    EXPECT_EQ(parsed("https://@h/").user(), "");
    EXPECT_FALSE(parsed("https://u@h/").password().has_value());
}

TEST(Url, RefusesMalformedText)
{
    for (const char* text :
        { "https://h/a b", "https://h/%zz", "https://h/%4", "1https://h/", "https://h:99999/",
            "https://h:8x/", "https://h/\xC3\xA9", "https://[::1/", "https://h/\"", "https://h<>/" }) {
        EXPECT_FALSE(Url::parse(text).has_value()) << text;
    }
    EXPECT_EQ(parsed("https://[::1]:8080/").host(), "[::1]");
}

TEST(Url, ReadsQueryItems)
{
    const Url url = parsed("duskward://auth/callback?state=a+b%20c&flag&state=second&code=&e=%F0%9F%98%80");
    EXPECT_EQ(url.queryValue("state"), "a+b c"); // first match; "+" stays "+"
    EXPECT_EQ(url.queryItem("flag"), (QueryItem { "flag", std::nullopt }));
    EXPECT_FALSE(url.queryValue("flag").has_value());
    EXPECT_EQ(url.queryValue("code"), "");
    EXPECT_EQ(url.queryValue("e"), "\xF0\x9F\x98\x80");
    EXPECT_FALSE(url.queryValue("State").has_value());
    EXPECT_EQ(url.queryItems().size(), 5u);
    EXPECT_TRUE(parsed("https://h/x?").queryItems().empty());
    // A value whose escapes do not decode to UTF-8 reads as no value.
    EXPECT_FALSE(parsed("https://h/?a=%FF").queryValue("a").has_value());
}

TEST(Url, Builds)
{
    EXPECT_EQ(percentEncode("a b+c/~\xC3\xA9"), "a%20b%2Bc%2F~%C3%A9");

    const Url base = parsed("https://api.example.com/base?x=1");
    EXPECT_EQ(base.appendingPathComponent("v1/status").text(), "https://api.example.com/base/v1/status?x=1");
    EXPECT_EQ(
        parsed("https://h/api/").appendingPathComponent("/v1/passes").text(), "https://h/api/v1/passes");
    EXPECT_EQ(parsed("https://h").appendingPathComponent("a b").text(), "https://h/a%20b");

    const Url built = parsed("https://Web.Example/oauth/authorize")
                          .withQueryItems({ { "redirect_uri", "duskward://auth/callback" },
                              { "q", "a b&c=d+e" }, { "flag", std::nullopt } });
    EXPECT_EQ(built.text(),
        "https://Web.Example/oauth/authorize?redirect_uri=duskward://auth/callback&q=a%20b%26c%3Dd%2Be&flag");
    EXPECT_EQ(built.queryValue("q"), "a b&c=d+e");
    EXPECT_EQ(Url::parse(built.text())->host(), "Web.Example");
    // Items that write as nothing keep their place.
    const std::vector<QueryItem> empties = { { "", std::nullopt }, { "", "1" }, { "", std::nullopt } };
    const Url sparse = base.withQueryItems(empties);
    EXPECT_EQ(sparse.percentEncodedQuery(), "&=1&");
    EXPECT_EQ(sparse.queryItems(), empties);
}

} // namespace
} // namespace nocturo::base
