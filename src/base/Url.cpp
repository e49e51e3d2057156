/*
 * Validates, splits and rebuilds URL references. parse peels pieces off the text from the right:
 * the fragment at the first "#", then the query at the first "?", then a scheme, then an authority
 * after "//", and what is left is the path. Each piece is checked against the character rules
 * above and stored percent-encoded, as written. The accessors decode on demand through
 * percentDecode. appendingPathComponent and withQueryItems copy the URL, edit its stored encoded
 * pieces and call rebuildText, so text() and operator== see the new form.
 */
#include "base/Url.h"

#include <cctype>

#include "base/Text.h"

namespace nocturo::base {

namespace {

constexpr std::string_view subDelims = "!$&'()*+,;=";

bool isUnreserved(char c)
{
    // The cast keeps bytes above 0x7F from reaching the ctype functions as negative values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or a well-formed "%XX" escape.
bool validComponent(std::string_view text, std::string_view extra)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // An escape needs two more characters. For "%4" at the end, i + 2 equals the size and
            // the text fails, while "%41" passes and the loop skips both digits.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!isUnreserved(c) && subDelims.find(c) == std::string_view::npos
            && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool validScheme(std::string_view text)
{
    // An empty scheme fails here, so ":x" does not parse. So does one that starts with a digit,
    // such as "1http".
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool validHost(std::string_view host)
{
    // A bracketed host such as "[::1]" needs at least one character inside and may hold ":" there.
    // An unbracketed host gets no extra characters, so a ":" left in it fails.
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') {
            return false;
        }
        for (char c : host.substr(1, host.size() - 2)) {
            if (!isUnreserved(c) && c != ':' && subDelims.find(c) == std::string_view::npos) {
                return false;
            }
        }
        return true;
    }
    return validComponent(host, "");
}

// Characters a query item may carry unescaped: "&", "=", "+" and "#" would change its meaning.
constexpr std::string_view queryItemKeep
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$'()*,;:@/?";
// Characters a path may carry unescaped, "/" included.
constexpr std::string_view pathKeep
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/";

} // namespace

std::string percentEncode(std::string_view text, std::string_view keep)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (keep.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            // Encoding works byte by byte, so "é" (UTF-8 bytes C3 A9) becomes "%C3%A9", and a byte
            // 0x20 gives "%20".
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
            return std::nullopt;
        }
        // Two hex digits give 0 to 255, stored as the raw byte.
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
    }
    // UTF-8 is checked only after all escapes are joined, since one character can span several
    // escapes: "%C3%A9" decodes, while "%C3" alone returns nothing.
    if (!isValidUtf8(out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<Url> Url::parse(std::string_view text)
{
    Url url;
    url.text_ = std::string(text);
    std::string_view rest = text;

    // The fragment is cut first, so a "?" after the "#" stays in the fragment.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    // When there is no "/", find returns npos, so "mailto:a@b" yields the scheme "mailto". In
    // "a/b:c" the colon follows the slash, so no scheme is split off.
    if (const auto colon = rest.find(':'); colon != std::string_view::npos && colon < rest.find('/')) {
        // A colon before the first "/" can only end a scheme.
        if (!validScheme(rest.substr(0, colon))) {
            return std::nullopt;
        }
        url.scheme_ = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // The last "@" ends the user info. Its ":" is allowed so that user() and password() can
        // split at it.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            url.userInfo_ = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
            if (!validComponent(*url.userInfo_, ":")) {
                return std::nullopt;
            }
        }
        const auto bracket = authority.rfind(']');
        const auto colon = authority.rfind(':');
        // In "[::1]:8080" the colon at 5 follows the bracket at 4, so the port is 8080. In "[::1]"
        // the last colon is inside the brackets, so there is no port.
        if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
            const std::string_view port = authority.substr(colon + 1);
            authority = authority.substr(0, colon);
            // Port text is kept even when empty ("host:"), so rebuildText writes the colon back
            // while port_ stays absent. At most five digits keeps the value at or below 99999
            // before the range check.
            url.portText_ = std::string(port);
            if (!port.empty()) {
                if (port.size() > 5) {
                    return std::nullopt;
                }
                int value = 0;
                for (char c : port) {
                    if (!std::isdigit(static_cast<unsigned char>(c))) {
                        return std::nullopt;
                    }
                    value = value * 10 + (c - '0');
                }
                if (value > 65535) {
                    return std::nullopt;
                }
                url.port_ = value;
            }
        }
        if (!validHost(authority)) {
            return std::nullopt;
        }
        url.host_ = std::string(authority);
    }
    url.path_ = std::string(rest);
    if (!validComponent(url.path_, ":@/") || (url.query_ && !validComponent(*url.query_, ":@/?"))
        || (url.fragment_ && !validComponent(*url.fragment_, ":@/?"))) {
        return std::nullopt;
    }
    return url;
}

std::optional<std::string> Url::user() const
{
    if (!userInfo_) {
        return std::nullopt;
    }
    // Without ":", find returns npos and the whole user info is the user.
    return percentDecode(std::string_view(*userInfo_).substr(0, userInfo_->find(':')));
}

std::optional<std::string> Url::password() const
{
    if (!userInfo_) {
        return std::nullopt;
    }
    const auto colon = userInfo_->find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return percentDecode(std::string_view(*userInfo_).substr(colon + 1));
}

std::optional<std::string> Url::host() const
{
    if (!host_) {
        return std::nullopt;
    }
    return percentDecode(*host_);
}

std::string Url::path() const
{
    // A path that does not decode comes back as written, not as an empty string.
    return percentDecode(path_).value_or(path_);
}

std::vector<std::string> Url::pathComponents() const
{
    std::vector<std::string> components;
    // Empty segments are dropped: "/a//b/" gives "/", "a", "b".
    if (path_.starts_with('/')) {
        components.emplace_back("/");
    }
    std::string_view rest = path_;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (!segment.empty()) {
            components.push_back(percentDecode(segment).value_or(std::string(segment)));
        }
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return components;
}

std::vector<QueryItem> Url::queryItems() const
{
    std::vector<QueryItem> items;
    if (!query_ || query_->empty()) {
        return items;
    }
    std::string_view rest = *query_;
    while (true) {
        // Splitting at every "&" makes "a=1&&b" three items, the middle one with an empty name. A
        // name that fails to decode becomes empty, and a value that fails becomes absent.
        const auto amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        QueryItem item;
        const auto equals = piece.find('=');
        item.name = percentDecode(piece.substr(0, equals)).value_or(std::string());
        if (equals != std::string_view::npos) {
            item.value = percentDecode(piece.substr(equals + 1));
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) {
            break;
        }
        rest = rest.substr(amp + 1);
    }
    return items;
}

std::optional<QueryItem> Url::queryItem(std::string_view name) const
{
    // queryItems returns a fresh vector, so moving the match out of it leaves this URL unchanged.
    for (QueryItem& item : queryItems()) {
        if (item.name == name) {
            return std::move(item);
        }
    }
    return std::nullopt;
}

std::optional<std::string> Url::queryValue(std::string_view name) const
{
    auto item = queryItem(name);
    return item ? item->value : std::nullopt;
}

Url Url::appendingPathComponent(std::string_view component) const
{
    // Path "/v1" joined with "//users/me" gives "/v1/users/me". An empty path gives "/users/me".
    while (component.starts_with('/')) {
        component.remove_prefix(1);
    }
    Url url = *this;
    if (!url.path_.ends_with('/')) {
        url.path_.push_back('/');
    }
    // pathKeep keeps "/", so inner slashes still separate segments.
    url.path_ += percentEncode(component, pathKeep);
    url.rebuildText();
    return url;
}

Url Url::withQueryItems(const std::vector<QueryItem>& items) const
{
    std::string query;
    for (const QueryItem& item : items) {
        // By position, not by what was written: an empty first item still needs its "&".
        if (&item != &items.front()) {
            query.push_back('&');
        }
        // queryItemKeep lacks "&", "=", "+" and "#", so the value "a&b" is written "a%26b". Item
        // a="1" followed by b with no value gives "a=1&b". An empty list still stores an empty
        // query, so the text ends in "?".
        query += percentEncode(item.name, queryItemKeep);
        if (item.value) {
            query.push_back('=');
            query += percentEncode(*item.value, queryItemKeep);
        }
    }
    Url url = *this;
    url.query_ = std::move(query);
    url.rebuildText();
    return url;
}

void Url::rebuildText()
{
    // User info and port exist only inside an authority, so they are written only when a host was
    // parsed.
    std::string text;
    if (scheme_) {
        text += *scheme_ + ":";
    }
    if (host_) {
        text += "//";
        if (userInfo_) {
            text += *userInfo_ + "@";
        }
        text += *host_;
        if (portText_) {
            text += ":" + *portText_;
        }
    }
    text += path_;
    if (query_) {
        text += "?" + *query_;
    }
    if (fragment_) {
        text += "#" + *fragment_;
    }
    text_ = std::move(text);
}

} // namespace nocturo::base
