#pragma once

// Strict JSON: parsing with a depth limit, typed decoding with the rules of the reply decoders
// (exact keys, unknown keys ignored, optional = absent or null, wrong types fail the record),
// and a compact encoder.

#include <concepts>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/JsonObjectMap.h"

namespace nocturo::base {

// Objects keep the order their members were written in and find members by hash.
using Json = nlohmann::basic_json<JsonObjectMap>;

/// Any parse, decode or encode failure; `what()` names the place for debugging only.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Deepest nesting of arrays and objects that parsing accepts.
inline constexpr int maxJsonDepth = 512;

/// Parses one JSON text (UTF-8, no trailing garbage, nesting up to maxJsonDepth); throws JsonError.
Json parseJson(std::string_view text);

/// Parses like parseJson, but keeps the exact text of every number that a writer would not give back as
/// it was read: fractions, exponents, integers beyond 64 bits and "-0". Such a number is held as a kept
/// number (see keptNumberText); integers within 64 bits stay ordinary numbers. For files the user wrote
/// and this system rewrites.
Json parseJsonKeepingNumbers(std::string_view text);

/// The text of a kept number; nothing for any other value.
std::optional<std::string> keptNumberText(const Json& value);

/// The value of any number, kept or ordinary, as a double; nothing for anything else.
std::optional<double> jsonNumberValue(const Json& value);

/// Appends `text` as a JSON string: quotes, backslashes and control characters escaped (and "/" as "\/"
/// when asked), everything else as it is. Throws JsonError on invalid UTF-8.
void appendJsonString(std::string& out, std::string_view text, bool escapeSlashes);

/// Compact JSON text: "/" written as "\/", integers as integers, doubles in the shortest exact form.
/// Throws JsonError on NaN, infinity, invalid UTF-8 or nesting beyond maxJsonDepth.
std::string encodeJson(const Json& value);

class JsonObject;

/// A type decodable as a JSON object: `static T fromJson(const base::JsonObject&)`.
template <typename T>
concept JsonRecord = requires(const JsonObject& object)
{
    {
        T::fromJson(object)
        } -> std::same_as<T>;
};

/// Strict conversions of one JSON value; each throws JsonError when the value is not of the type.
bool jsonBool(const Json& value); ///< only true/false
std::int64_t jsonInt64(const Json& value); ///< whole numbers in range; 90.0 and 9e1 count as 90
double jsonDouble(const Json& value); ///< any finite number (1e400 is refused as overflow)
std::string jsonString(const Json& value); ///< strings only

namespace detail {
template <typename T> struct IsVector : std::false_type {
};
template <typename T> struct IsVector<std::vector<T>> : std::true_type {
};
} // namespace detail

/// Decodes one value as T: bool, std::int64_t, double, std::string, Json, std::vector<U> or a JsonRecord.
template <typename T> T decodeJson(const Json& value);

/// A JSON object being decoded (a view: it must not outlive the value); the constructor throws
/// JsonError unless the value is an object.
class JsonObject {
public:
    explicit JsonObject(const Json& value);

    /// The key must be present, non-null and of type T.
    template <typename T> T required(std::string_view key) const
    {
        const Json* value = find(key);
        if (value == nullptr || value->is_null()) {
            throw JsonError("missing required key \"" + std::string(key) + "\"");
        }
        return decodeJson<T>(*value);
    }

    /// Absent or null give nothing; a present value of another type fails the whole record.
    template <typename T> std::optional<T> optional(std::string_view key) const
    {
        const Json* value = find(key);
        if (value == nullptr || value->is_null()) {
            return std::nullopt;
        }
        return decodeJson<T>(*value);
    }

    /// The raw member, or nullptr when the key is absent (exact key match).
    const Json* find(std::string_view key) const;

    const Json& json() const { return object_; }

private:
    const Json& object_;
};

template <typename T> T decodeJson(const Json& value)
{
    if constexpr (std::same_as<T, bool>) {
        return jsonBool(value);
    } else if constexpr (std::same_as<T, std::int64_t>) {
        return jsonInt64(value);
    } else if constexpr (std::same_as<T, double>) {
        return jsonDouble(value);
    } else if constexpr (std::same_as<T, std::string>) {
        return jsonString(value);
    } else if constexpr (std::same_as<T, Json>) {
        return value;
    } else if constexpr (detail::IsVector<T>::value) {
        if (!value.is_array()) {
            throw JsonError("expected an array");
        }
        T result;
        result.reserve(value.size());
        for (const Json& element : value) {
            result.push_back(decodeJson<typename T::value_type>(element));
        }
        return result;
    } else {
        static_assert(JsonRecord<T>, "decodeJson needs a JsonRecord or a plain JSON type");
        return T::fromJson(JsonObject(value));
    }
}

/// Parses `text` and decodes it as T; throws JsonError.
template <typename T> T decodeJsonText(std::string_view text)
{
    const Json root = parseJson(text);
    return decodeJson<T>(root);
}

} // namespace nocturo::base
