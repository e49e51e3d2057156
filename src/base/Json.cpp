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
            // To the first quote not escaped by an odd run of backslashes, found a block at a time.
            for (++at;;) {
                const std::size_t quote = text.find('"', at);
                if (quote == std::string_view::npos) {
                    return numbers;
                }
                std::size_t slashes = 0;
                while (text[quote - 1 - slashes] == '\\') {
                    ++slashes;
                }
                at = quote + 1;
                if (slashes % 2 == 0) {
                    break;
                }
            }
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

// Builds the tree as nlohmann's own parser does, holding the numbers a writer would not give back as
// they were written as kept numbers. No callback per event: files near the size limit parse in one pass.
class KeepingNumbers {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    KeepingNumbers(Json& root, std::vector<std::string_view> numbers)
        : dom_(root)
        , numbers_(std::move(numbers))
    {
    }

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value)
    {
        const std::string_view written = next();
        return written == "-0" ? keep(written) : dom_.number_integer(value);
    }
    bool number_unsigned(Json::number_unsigned_t value)
    {
        next();
        return dom_.number_unsigned(value);
    }
    bool number_float(Json::number_float_t value, const std::string& raw)
    {
        const std::string_view written = next();
        return written.empty() ? dom_.number_float(value, raw) : keep(written);
    }
    bool string(std::string& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    // The parser and the builder keep their own stacks; depth is refused here, before the tree grows
    // too deep for the recursive comparison and writers.
    bool start_object(std::size_t size) { return deeper() && dom_.start_object(size); }
    bool key(std::string& name) { return dom_.key(name); }
    bool end_object() { return --depth_, dom_.end_object(); }
    bool start_array(std::size_t size) { return deeper() && dom_.start_array(size); }
    bool end_array() { return --depth_, dom_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t at, const std::string& token, const Exception& error)
    {
        return dom_.parse_error(at, token, error);
    }

private:
    bool deeper()
    {
        if (++depth_ > maxJsonDepth) {
            throw JsonError("nesting too deep");
        }
        return true;
    }
    // The text of the number met now, in the order the parser meets them.
    std::string_view next() { return at_ < numbers_.size() ? numbers_[at_++] : std::string_view(); }
    bool keep(std::string_view written)
    {
        Json::binary_t kept(std::vector<std::uint8_t>(written.begin(), written.end()), keptNumberSubtype);
        return dom_.binary(kept);
    }

    Dom dom_;
    std::vector<std::string_view> numbers_;
    std::size_t at_ = 0;
    int depth_ = 0;
};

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
        appendJsonString(out, value.get_ref<const std::string&>(), true);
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
                appendJsonString(out, it.key(), true);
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
    Json root;
    KeepingNumbers sax(root, numberTexts(text));
    try {
        Json::sax_parse(text.begin(), text.end(), &sax);
    } catch (const Json::exception& error) {
        throw JsonError(error.what());
    }
    return root;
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

void appendJsonString(std::string& out, std::string_view text, bool escapeSlashes)
{
    if (!isValidUtf8(text)) {
        throw JsonError("invalid UTF-8 in string");
    }
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // Runs of plain characters go in whole: settings files hold thousands of strings.
    std::size_t plain = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c != '"' && c != '\\' && (c != '/' || !escapeSlashes)) {
            continue;
        }
        out.append(text, plain, at - plain);
        plain = at + 1;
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
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text, plain);
    out.push_back('"');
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
    const auto found = object_.find(key);
    return found == object_.end() ? nullptr : &found.value();
}

} // namespace nocturo::base
