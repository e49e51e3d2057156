#include "base/Json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/Text.h"

namespace nocturo::base {

namespace {

// nlohmann's comparison and dump recurse, so deep input is refused before it becomes a tree.
// The parser reads a NUL byte as the end of the text and would quietly ignore everything after it.
void refuseNul(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos) {
        throw JsonError("NUL byte in JSON text");
    }
}

void checkDepth(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxJsonDepth) {
                throw JsonError("nesting too deep");
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// A kept number is held as binary data of its own subtype: no JSON text parses into binary, so the
// value cannot be mistaken for anything the file held.
constexpr std::uint8_t keptNumberSubtype = 0x4e;

// The texts of the numbers of a valid JSON text, in the order a parser meets them.
std::vector<std::string_view> numberTexts(std::string_view text)
{
    std::vector<std::string_view> numbers;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\') {
                    ++at;
                }
            }
            ++at;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t end = text.find_first_not_of("+-.0123456789eE", at);
            const std::size_t stop = end == std::string_view::npos ? text.size() : end;
            numbers.push_back(text.substr(at, stop - at));
            at = stop;
        } else {
            ++at;
        }
    }
    return numbers;
}

void appendString(std::string& out, std::string_view text)
{
    if (!isValidUtf8(text)) {
        throw JsonError("invalid UTF-8 in string");
    }
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out.push_back(hex[(c >> 4) & 0xF]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

template <typename Number> void appendNumber(std::string& out, Number number)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

void append(std::string& out, const Json& value, int depth)
{
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        appendNumber(out, value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        appendNumber(out, value.get<std::uint64_t>());
        return;
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        if (!std::isfinite(number)) {
            throw JsonError("cannot encode a non-finite number");
        }
        appendNumber(out, number); // shortest text that reads back as the same double
        return;
    }
    case Json::value_t::string:
        appendString(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::array:
    case Json::value_t::object: {
        if (depth >= maxJsonDepth) {
            throw JsonError("nesting too deep");
        }
        const bool isObject = value.is_object();
        out.push_back(isObject ? '{' : '[');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            if (isObject) {
                appendString(out, it.key());
                out.push_back(':');
            }
            append(out, it.value(), depth + 1);
        }
        out.push_back(isObject ? '}' : ']');
        return;
    }
    case Json::value_t::binary:
        if (auto kept = keptNumberText(value)) {
            out += *kept;
            return;
        }
        throw JsonError("cannot encode this value");
    default:
        throw JsonError("cannot encode this value");
    }
}

} // namespace

Json parseJson(std::string_view text)
{
    refuseNul(text);
    checkDepth(text);
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        throw JsonError(error.what());
    }
}

Json parseJsonKeepingNumbers(std::string_view text)
{
    refuseNul(text);
    checkDepth(text);
    const std::vector<std::string_view> numbers = numberTexts(text);
    std::size_t next = 0;
    auto keep = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::value && parsed.is_number() && next < numbers.size()) {
            const std::string_view written = numbers[next++];
            if (parsed.is_number_float() || written == "-0") {
                parsed = Json::binary(
                    std::vector<std::uint8_t>(written.begin(), written.end()), keptNumberSubtype);
            }
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), keep);
    } catch (const Json::exception& error) {
        throw JsonError(error.what());
    }
}

std::optional<std::string> keptNumberText(const Json& value)
{
    if (!value.is_binary()) {
        return std::nullopt;
    }
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != keptNumberSubtype) {
        return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.end());
}

std::optional<double> jsonNumberValue(const Json& value)
{
    if (value.is_number()) {
        return value.get<double>();
    }
    const auto text = keptNumberText(value);
    if (!text) {
        return std::nullopt;
    }
    double number = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return number;
}

std::string encodeJson(const Json& value)
{
    std::string out;
    append(out, value, 0);
    return out;
}

bool jsonBool(const Json& value)
{
    if (!value.is_boolean()) {
        throw JsonError("expected a boolean");
    }
    return value.get<bool>();
}

std::int64_t jsonInt64(const Json& value)
{
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonError("integer out of range");
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is exact as a double; anything at or beyond it does not fit, and neither does NaN.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(number) || std::trunc(number) != number || number < -limit || number >= limit) {
            throw JsonError("expected a whole number in range");
        }
        return static_cast<std::int64_t>(number);
    }
    throw JsonError("expected an integer");
}

double jsonDouble(const Json& value)
{
    if (!value.is_number()) {
        throw JsonError("expected a number");
    }
    const double number = value.get<double>();
    if (!std::isfinite(number)) {
        throw JsonError("number out of range");
    }
    return number;
}

std::string jsonString(const Json& value)
{
    if (!value.is_string()) {
        throw JsonError("expected a string");
    }
    return value.get<std::string>();
}

JsonObject::JsonObject(const Json& value)
    : object_(value)
{
    if (!value.is_object()) {
        throw JsonError("expected an object");
    }
}

const Json* JsonObject::find(std::string_view key) const
{
    for (auto it = object_.begin(); it != object_.end(); ++it) {
        if (it.key() == key) {
            return &it.value();
        }
    }
    return nullptr;
}

} // namespace nocturo::base
