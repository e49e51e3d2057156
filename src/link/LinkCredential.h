#pragma once

#include <string>
#include <string_view>

#include "base/Encoding.h"
#include "platform/LinkTransport.h"

namespace nocturo {

namespace base {
class JsonObject;
}

// What pairs a phone with this computer: an id (lower-case UUID, also the advertised service name)
// and a 32-byte key, the TLS pre-shared key of the link. The pairing code carries both to the phone,
// which parses it with the same rules.
struct LinkCredential {
    static constexpr std::size_t keyLength = 32;

    std::string id;
    base::Bytes key;

    // A fresh id and key; throws LinkError::storage when the secure generator fails.
    static LinkCredential generate();

    // The credential a pasted pairing code carries; only the exact form the code is written in passes
    // (white space around it aside). Throws LinkError::code.
    static LinkCredential fromCode(std::string_view code);

    // "DW1." + id + "." + the key in base64url without padding: 84 characters.
    std::string pairingCode() const;

    // The network parameters of the link keyed by this credential: the key as the pre-shared key under
    // the link's fixed identity (a setting of the build, the same in the phone app).
    platform::LinkParameters parameters() const;

    // The secret-store form: {"id": ..., "key": standard base64 with padding}.
    std::string json() const;
    static LinkCredential fromJson(const base::JsonObject& object);

    bool operator==(const LinkCredential&) const = default;
};

} // namespace nocturo
