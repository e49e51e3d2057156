/*
 * Makes, parses and serialises the credential that pairs a phone with this computer. generate
 * draws a fresh id and key, and pairingCodeOf writes them as three dot-separated fields. fromCode
 * reads such a code back and refuses any text that pairingCodeOf would not produce from the same
 * id and key. json and fromJson carry the standard-base64 form kept in the secret store, and
 * parameters hands the key to the transport.
 */
#include "link/LinkCredential.h"

#include <algorithm>

#include "base/Json.h"
#include "base/Random.h"
#include "base/Text.h"
#include "base/Uuid.h"
#include "link/LinkError.h"

#ifndef NOCTURO_LINK_PSK_IDENTITY
#error "NOCTURO_LINK_PSK_IDENTITY is a setting of the build"
#endif

namespace nocturo {

namespace {

constexpr std::string_view codePrefix = "DW1";

// The base64url alphabet; '=' is not in it, so a padded key text is refused.
bool isKeyCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string pairingCodeOf(std::string_view id, const base::Bytes& key)
{
    return std::string(codePrefix) + "." + std::string(id) + "." + base::base64UrlEncode(key);
}

} // namespace

LinkCredential LinkCredential::generate()
{
    auto key = base::randomBytes(keyLength);
    auto uuid = base::Uuid::random();
    if (!key || key->size() != keyLength || !uuid) {
        throw LinkError(LinkError::storage);
    }
    // Lower-cased so that fromCode, which accepts only the lower-case spelling, takes this
    // credential's own code.
    return { uuid->lowercased(), std::move(*key) };
}

LinkCredential LinkCredential::fromCode(std::string_view code)
{
    const std::string trimmed = base::trim(code, base::TrimSet::whiteSpaceAndNewlines);

    std::vector<std::string_view> pieces;
    std::string_view rest = trimmed;
    // Splits at every dot and keeps empty pieces: "DW1.a.b.c" yields four pieces, and a trailing
    // dot yields an empty last piece, so either fails the count below.
    for (;;) {
        const auto dot = rest.find('.');
        pieces.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    if (pieces.size() != 3 || pieces[0] != codePrefix) {
        throw LinkError(LinkError::code);
    }
    const auto uuid = base::Uuid::parse(pieces[1]);
    const std::string_view keyText = pieces[2];
    // 32 bytes are 256 bits and 43 characters carry 258, so the unpadded key text is always 43
    // long; the whole code is 3+1+36+1+43 = 84 characters.
    if (!uuid || keyText.size() != 43 || !std::all_of(keyText.begin(), keyText.end(), isKeyCharacter)) {
        throw LinkError(LinkError::code);
    }
    std::string standard(keyText);
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    // One '=' turns the 43 characters into the padded 44-character standard form that base64Decode
    // reads.
    standard += '=';
    auto key = base::base64Decode(standard);
    if (!key || key->size() != keyLength) {
        throw LinkError(LinkError::code);
    }
    // Only the canonical spelling passes: an upper-case id or a key text with stray low bits is refused.
    const std::string id = uuid->lowercased();
    if (pairingCodeOf(id, *key) != trimmed) {
        throw LinkError(LinkError::code);
    }
    return { id, std::move(*key) };
}

std::string LinkCredential::pairingCode() const
{
    return pairingCodeOf(id, key);
}

platform::LinkParameters LinkCredential::parameters() const
{
    return { key, NOCTURO_LINK_PSK_IDENTITY, 15, true };
}

std::string LinkCredential::json() const
{
    base::Json object = base::Json::object();
    object["id"] = id;
    object["key"] = base::base64Encode(key);
    return base::encodeJson(object);
}

LinkCredential LinkCredential::fromJson(const base::JsonObject& object)
{
    // Neither the key length nor the id form is checked here; LinkKeychain::decode checks both by
    // passing the result through fromCode.
    auto key = base::base64Decode(object.required<std::string>("key"));
    if (!key) {
        throw base::JsonError("\"key\" is not base64");
    }
    return { object.required<std::string>("id"), std::move(*key) };
}

} // namespace nocturo
