/*
 * Checks the JSON layer: strict conversion of numbers and booleans, and records decoded through
 * fromJson with required and optional keys. It also covers a nesting limit, refusal of invalid
 * text and compact encoding. Finally it checks a parse that keeps number text as written, and
 * objects that keep insertion order.
 */
#include "base/Json.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nocturo::base {
namespace {

struct Share {
    std::string client;
    double tokens;
    // A missing key in any element throws, which fails the whole record that holds it.
    static Share fromJson(const JsonObject& o)
    {
        return { o.required<std::string>("client"), o.required<double>("tokens") };
    }
};

struct Record {
    std::int64_t v;
    bool flag;
    std::optional<std::int64_t> curfew;
    std::vector<Share> shares;
    // curfew may be absent or null; shares, when absent, becomes an empty list.
    static Record fromJson(const JsonObject& o)
    {
        return { o.required<std::int64_t>("v"), o.required<bool>("flag"), o.optional<std::int64_t>("curfew"),
            o.optional<std::vector<Share>>("shares").value_or(std::vector<Share> {}) };
    }
};

// Builds depth opening brackets followed by as many closing ones; for example, nested(2) is
// "[[]]".
std::string nested(int depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(Json, IntegersAreStrict)
{
    struct Row {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Integral values written as decimals or exponents pass. A fraction, anything past INT64_MAX
    // (including 1e400), strings and booleans throw.
    const Row rows[] = {
        { "90", 90 },
        { "90.0", 90 },
        { "9e1", 90 },
        { "-9223372036854775808", INT64_MIN },
        { "9223372036854775807", INT64_MAX },
        { "1.5", std::nullopt },
        { "9223372036854775808", std::nullopt },
        { "18446744073709551616", std::nullopt },
        { "1e400", std::nullopt },
        { "\"1\"", std::nullopt },
        { "true", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        if (row.expected) {
            EXPECT_EQ(jsonInt64(parseJson(row.text)), *row.expected);
        } else {
            EXPECT_THROW(jsonInt64(parseJson(row.text)), JsonError);
        }
    }
}

TEST(Json, DoublesAndBooleansAreStrict)
{
    EXPECT_EQ(jsonDouble(parseJson("90.5")), 90.5);
    EXPECT_EQ(jsonDouble(parseJson("7")), 7.0);
    // 1e400 overflows a double, so it is refused rather than taken as infinity.
    EXPECT_THROW(jsonDouble(parseJson("1e400")), JsonError);
    EXPECT_THROW(jsonDouble(parseJson("-1e400")), JsonError);
    EXPECT_THROW(jsonDouble(parseJson("\"2\"")), JsonError);
    EXPECT_TRUE(jsonBool(parseJson("true")));
    EXPECT_THROW(jsonBool(parseJson("1")), JsonError);
    EXPECT_THROW(jsonBool(parseJson("\"true\"")), JsonError);
}

TEST(Json, RecordsFollowTheDecoderRules)
{
    // Unknown keys such as "extra" are ignored, and a null optional reads as absent.
    const auto record = decodeJsonText<Record>(R"({"v":1,"flag":false,"curfew":null,"extra":[1,{}]})");
    EXPECT_EQ(record.v, 1);
    EXPECT_FALSE(record.curfew.has_value());
    EXPECT_TRUE(record.shares.empty());
    // 30.0 is integral, so it decodes as the integer 30.
    EXPECT_EQ(decodeJsonText<Record>(R"({"v":1,"flag":true,"curfew":30.0})").curfew, 30);

    const char* refused[] = {
        R"({"v":1})", // required key missing
        R"({"v":null,"flag":true})", // required key null
        R"({"V":1,"flag":true})", // keys are exact
        R"({"v":1,"flag":true,"curfew":"30"})", // wrong-typed optional fails the record
        R"({"v":1,"flag":true,"shares":[{"client":"a"}]})", // one bad element fails the record
        R"({"v":1,"flag":true,"shares":{"client":"a","tokens":1}})",
        R"([{"v":1,"flag":true}])",
        "",
        R"({"v":1,"flag":true} x)",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodeJsonText<Record>(text), JsonError);
    }
}

TEST(Json, NestingIsLimited)
{
    for (Json (*parse)(std::string_view) : { parseJson, parseJsonKeepingNumbers }) {
        // Exactly maxJsonDepth levels parse; one more throws.
        EXPECT_NO_THROW(parse(nested(maxJsonDepth)));
        EXPECT_THROW(parse(nested(maxJsonDepth + 1)), JsonError);
        // Far deeper input must be refused without exhausting the stack.
        EXPECT_THROW(parse(nested(1'000'000)), JsonError);
        // Brackets inside strings do not count.
        EXPECT_NO_THROW(parse("[\"" + std::string(1000, '[') + "\"]"));
    }
}

TEST(Json, ParsingRefusesInvalidText)
{
    EXPECT_THROW(parseJson("\"\xC3\x28\""), JsonError); // ill-formed UTF-8
    EXPECT_THROW(parseJson("\"\\ud800\""), JsonError); // lone surrogate escape
    EXPECT_THROW(parseJson("// c\n1"), JsonError); // no comments
    EXPECT_EQ(parseJson("\"\\u00e9\"").get<std::string>(), "\xC3\xA9");
}

TEST(Json, EncodesCompactly)
{
    // The slash is written escaped, as \/.
    EXPECT_EQ(encodeJson(Json { { "tz", "Europe/Berlin" } }), R"({"tz":"Europe\/Berlin"})");
    Json record = Json::object();
    record["b"] = 1;
    record["a"] = 90.0;
    record["c"] = 0.1;
    record["d"] = Json::array({ true, nullptr, -5, 1e21 });
    record["e"] = "q\"\\\n\t\x01\xC3\xA9";
    EXPECT_EQ(
        encodeJson(record), R"({"b":1,"a":90,"c":0.1,"d":[true,null,-5,1e+21],"e":"q\"\\\n\t\u0001é"})");
    const double awkward = 0.1 + 0.2;
    // The encoded double must parse back to the same value, shown here with 0.1 + 0.2.
    EXPECT_EQ(parseJson(encodeJson(Json(awkward))).get<double>(), awkward);
}

TEST(Json, KeptNumbersComeBackAsWritten)
{
    const std::string text
        = R"({"big":123456789012345678901234567890,"neg":-0,"exp":1E+2,"frac":1.50,)"
          R"("list":[-0.0,2e-3,7,-12,18446744073709551615],"s":"-0 \"1.0\" \\","after":2.50})";
    const Json kept = parseJsonKeepingNumbers(text);
    // The kept parse writes back the exact text, including -0, 1E+2 and trailing zeros.
    EXPECT_EQ(encodeJson(kept), text);
    EXPECT_EQ(keptNumberText(kept["big"]), "123456789012345678901234567890");
    EXPECT_EQ(jsonNumberValue(kept["exp"]), 100.0);
    EXPECT_EQ(jsonNumberValue(kept["list"][2]), 7.0);
    // keptNumberText gives text only for numbers kept as written, so 7 gets none.
    EXPECT_FALSE(keptNumberText(kept["list"][2])) << "64-bit integers stay ordinary numbers";
    EXPECT_FALSE(jsonNumberValue(kept["s"]));
    EXPECT_EQ(keptNumberText(kept["after"]), "2.50")
        << "numbers and escaped quotes inside a string are passed over";
    // The plain parse is unchanged for every other caller.
    EXPECT_TRUE(parseJson(text)["frac"].is_number_float());
}

TEST(Json, LargeObjectsKeepTheUsersOrderAndFindEveryKey)
{
    // Written out of sorted order, with a repeated key: it stays where it first stood and takes the last
    // value.
    std::vector<std::string> written;
    std::string text = "{";
    for (int i = 0; i < 300; ++i) {
        // The keys come out of sorted order but are all distinct, as the size check needs: i = 1
        // gives key119 and i = 5 gives key295.
        written.push_back("key" + std::to_string((i * 7919) % 300));
        text += "\"" + written.back() + "\":" + std::to_string(i) + ",";
    }
    // key295 is written again with -1. It keeps its place at index 5 and takes -1 as its value.
    text += "\"" + written[5] + "\":-1}";
    for (const Json& parsed : { parseJson(text), parseJsonKeepingNumbers(text) }) {
        Json object = parsed;
        ASSERT_EQ(object.size(), written.size());
        std::size_t at = 0;
        for (auto it = object.begin(); it != object.end(); ++it, ++at) {
            EXPECT_EQ(it.key(), written[at]);
        }
        EXPECT_EQ(object[written[5]], -1);
        // written[250] is key50, which was given the value 250.
        EXPECT_EQ(*JsonObject(object).find(written[250]), 250);
        EXPECT_EQ(JsonObject(object).find("key300"), nullptr);

        // Taking members out and adding others keeps every lookup right and the order as it was.
        for (std::size_t i = 0; i < written.size(); i += 3) {
            // Every third key goes, 100 in all; written[5] stays because 5 is not a multiple of
            // three.
            EXPECT_EQ(object.erase(written[i]), 1u);
        }
        object["added"] = true;
        std::vector<std::string> left;
        for (std::size_t i = 0; i < written.size(); ++i) {
            if (i % 3 != 0) {
                left.push_back(written[i]);
            }
        }
        // The new member goes last, after the 200 keys that are left.
        left.push_back("added");
        ASSERT_EQ(object.size(), left.size());
        at = 0;
        for (auto it = object.begin(); it != object.end(); ++it, ++at) {
            EXPECT_EQ(it.key(), left[at]);
            // find must land on the same iterator the walk reaches, so lookups stay in step with
            // the order after the erasures.
            EXPECT_EQ(object.find(left[at]), it) << left[at];
        }
        EXPECT_FALSE(object.contains(written[0]));
        object.clear();
        EXPECT_FALSE(object.contains("added"));
    }
    // Equality still minds the order, as before.
    EXPECT_EQ(parseJson(text), parseJson(text));
    // Equal members in a different order compare unequal.
    EXPECT_NE(parseJson(R"({"a":1,"b":2})"), parseJson(R"({"b":2,"a":1})"));
}

TEST(Json, EncodingRefusesWhatCannotBeWritten)
{
    // NaN and infinity have no JSON form, and strings or keys that are not valid UTF-8 cannot be
    // written.
    EXPECT_THROW(encodeJson(Json(std::numeric_limits<double>::quiet_NaN())), JsonError);
    EXPECT_THROW(encodeJson(Json::array({ std::numeric_limits<double>::infinity() })), JsonError);
    EXPECT_THROW(encodeJson(Json("\xFF")), JsonError);
    Json badKey = Json::object();
    badKey["\xC0\xAF"] = 1;
    EXPECT_THROW(encodeJson(badKey), JsonError);
}

} // namespace
} // namespace nocturo::base
