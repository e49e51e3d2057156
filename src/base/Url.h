#pragma once

// URL references as RFC 3986 writes them: components kept as written (no case folding), absent
// kept apart from empty, strict about characters a URL may not hold.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nocturo::base {

/// RFC 3986 unreserved characters: the only ones percentEncode leaves alone by default.
inline constexpr std::string_view unreservedCharacters
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

/// Every UTF-8 byte outside `keep` as "%" and two upper-case hex digits (a space is "%20", never "+").
std::string percentEncode(std::string_view text, std::string_view keep = unreservedCharacters);

/// Decodes "%XX" escapes ("+" stays "+"); nothing on a malformed escape or when the result is not UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

/// One query item; an item written without "=" has no value.
struct QueryItem {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const QueryItem&) const = default;
};

class Url {
public:
    /// Parses an absolute URL or a relative reference; nothing when the text is not a valid URL.
    static std::optional<Url> parse(std::string_view text);

    /// The text the URL was parsed from, or the text built by the operations below.
    const std::string& text() const { return text_; }

    /// The scheme exactly as written (not lower-cased).
    const std::optional<std::string>& scheme() const { return scheme_; }
    /// User and password of the authority, percent-decoded.
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    /// The host exactly as written, percent-decoded; present but empty for "file:///x".
    std::optional<std::string> host() const;
    std::optional<int> port() const { return port_; }

    /// The path, percent-decoded (empty when there is none; as written when it does not decode to UTF-8).
    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    /// "/" when the path is absolute, then every non-empty segment, percent-decoded.
    std::vector<std::string> pathComponents() const;

    /// The query as written, without "?": absent when there is no "?", empty for a bare "?".
    const std::optional<std::string>& percentEncodedQuery() const { return query_; }
    /// The fragment as written, without "#".
    const std::optional<std::string>& percentEncodedFragment() const { return fragment_; }

    /// Items of the query split at "&" and at the first "=", percent-decoded; empty without a query.
    std::vector<QueryItem> queryItems() const;
    /// The first item with exactly this name, or nothing.
    std::optional<QueryItem> queryItem(std::string_view name) const;
    /// The value of the first item with this name; nothing when absent or written without "=".
    std::optional<std::string> queryValue(std::string_view name) const;

    /// This URL with `component` appended to its path with exactly one "/" between them; "/" inside
    /// `component` separates segments, other characters a path cannot hold are percent-encoded.
    Url appendingPathComponent(std::string_view component) const;
    /// This URL with its query replaced by `items` in order, names and values percent-encoded.
    Url withQueryItems(const std::vector<QueryItem>& items) const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    Url() = default;
    void rebuildText();

    std::string text_;
    std::optional<std::string> scheme_;
    std::optional<std::string> userInfo_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::optional<std::string> portText_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

} // namespace nocturo::base
