/*
 * Checks the pairing code, the error texts and the stored form of a link credential. Each pairing
 * code is the `DW1.` prefix, the credential's id, a dot and its 32-byte key in unpadded URL-safe
 * base64. Parsing trims only surrounding whitespace and must reject every other variation.
 * LinkKeychain keeps the credential in a secret store as JSON with a padded base64 key. An
 * in-memory store records each call and can inject refusals, so these tests can check the exact
 * order of store calls and how failures surface.
 */
#include <gtest/gtest.h>

#include "base/Encoding.h"
#include "link/LinkCredential.h"
#include "link/LinkError.h"
#include "link/LinkKeychain.h"
#include "support/InMemorySecretStore.h"

namespace nocturo {
namespace {

using platform::SecretStore;
using test::InMemorySecretStore;

const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

// A fixed credential built from the shared id and a key filled by a deterministic formula. Every
// call returns an equal value, so tests can compare a parse result against a fresh `sample()`.
LinkCredential sample()
{
    base::Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0xf0 + i * 7);
    }
    return { id, key };
}

TEST(LinkCredential, GeneratedCodeParsesBack)
{
    const LinkCredential credential = LinkCredential::generate();
    EXPECT_EQ(credential.key.size(), 32u);
    EXPECT_EQ(credential.id.size(), 36u);
    const std::string code = credential.pairingCode();
    // 84 is the 4-character prefix, plus the 36-character id, plus one dot, plus the 43 characters
    // of unpadded base64 for 32 bytes.
    EXPECT_EQ(code.size(), 84u);
    EXPECT_EQ(code.substr(0, 4), "DW1.");
    EXPECT_EQ(LinkCredential::fromCode(code), credential);
    // Two generated credentials must not share an id.
    EXPECT_NE(LinkCredential::generate().id, credential.id);
}

TEST(LinkCredential, PairingCodeUsesUrlAlphabet)
{
    const std::string code = sample().pairingCode();
    EXPECT_EQ(code, "DW1." + id + "." + base::base64UrlEncode(sample().key));
    // The URL alphabet leaves no `+` or `/`, and dropping the padding leaves no `=`.
    EXPECT_EQ(code.find_first_of("+/="), std::string::npos);
}

TEST(LinkCredential, AcceptsOnlyTheExactForm)
{
    const std::string good = sample().pairingCode();
    // 41 skips the prefix, the id and the dot (4 + 36 + 1), leaving only the key text.
    const std::string keyText = good.substr(41);
    std::string upperId = id;
    for (char& c : upperId) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The last key character carries 4 spare bits; another character with the same 2 significant bits
    // decodes to the same bytes but is not their encoding.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string strayBits = good;
    strayBits.back() = alphabet[alphabet.find(good.back()) + 1];
    // The standard alphabet cut to 43 characters loses its `=` padding. It therefore differs from
    // `good` only where the key's encoding holds `+` or `/`.
    std::string standardAlphabet = "DW1." + id + "." + base::base64Encode(sample().key).substr(0, 43);

    struct Case {
        std::string code;
        bool accepted;
    };
    // Only the first three are accepted, since whitespace around the whole code is trimmed. Each
    // later case breaks one rule: inner whitespace, an uppercase id, a lowercase or other prefix,
    // padding, an extra segment, an empty segment, a key or id one character short, stray bits, or
    // no text at all.
    const Case cases[] = {
        { good, true },
        { "  \t" + good + "\n", true },
        { "\n" + good + " \r\n", true },
        { "DW1." + id + ". " + keyText.substr(1), false },
        { good.substr(0, 40) + "\n." + keyText, false },
        { "DW1." + upperId + "." + keyText, false },
        { "dw1." + id + "." + keyText, false },
        { "DW2." + id + "." + keyText, false },
        { good + "=", false },
        { good + ".extra", false },
        { "DW1.." + id + "." + keyText, false },
        { "DW1." + id + "." + keyText.substr(0, 42), false },
        { "DW1." + id.substr(0, 35) + "." + keyText, false },
        { strayBits, false },
        { "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.accepted) {
            EXPECT_EQ(LinkCredential::fromCode(c.code), sample());
        } else {
            EXPECT_THROW(LinkCredential::fromCode(c.code), LinkError);
        }
    }
    // When the standard encoding has neither `+` nor `/`, this code equals `good` and would parse,
    // so the check runs only when it truly differs.
    if (standardAlphabet.find_first_of("+/") != std::string::npos) {
        EXPECT_THROW(LinkCredential::fromCode(standardAlphabet), LinkError);
    }
}

TEST(LinkError, Sentences)
{
    // Each error kind carries one fixed sentence for the user.
    EXPECT_STREQ(
        LinkError(LinkError::code).what(), "Paste the complete pairing code from Nocturo on your computer.");
    EXPECT_STREQ(LinkError(LinkError::storage).what(),
        "Nocturo could not access its pairing key in the keyring. Try again after unlocking your device.");
    EXPECT_STREQ(LinkError(LinkError::frame).what(),
        "The computer sent an unsupported activity summary. Update Nocturo on both devices.");
}

class LinkKeychainTest : public testing::Test {
protected:
    InMemorySecretStore store;
    // The query `load` and `save` use for the role "mac", so `put` and `item` reach the same
    // entry.
    const SecretStore::Query query = LinkKeychain::base("mac");

    void put(const std::string& data) { store.put(query, { .data = data }); }
    // Passes only if `load` throws a LinkError of the storage kind. A successful load fails the
    // test.
    void expectStorageError()
    {
        try {
            LinkKeychain::load(store, "mac");
            FAIL() << "loaded";
        } catch (const LinkError& error) {
            EXPECT_EQ(error.kind(), LinkError::storage);
        }
    }
};

TEST_F(LinkKeychainTest, AddressesOneUnsynchronisedItemPerRole)
{
    // The item is keyed by a fixed service and the role, and is never synchronised to other
    // devices.
    EXPECT_EQ(query, (SecretStore::Query { "com.duskward.local-link.v1", "mac", false }));
}

TEST_F(LinkKeychainTest, NothingStoredIsNoError)
{
    // An empty store yields `nullopt`, not an error.
    EXPECT_EQ(LinkKeychain::load(store, "mac"), std::nullopt);
}

TEST_F(LinkKeychainTest, SavingTwiceKeepsOneItemWithTheSecond)
{
    LinkKeychain::save(store, sample(), "mac");
    const LinkCredential second = LinkCredential::generate();
    LinkKeychain::save(store, second, "mac");
    EXPECT_EQ(LinkKeychain::load(store, "mac"), second);
    const auto item = store.item(query);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->accessibility, SecretStore::Accessibility::afterFirstUnlockThisDeviceOnly);
    using Op = InMemorySecretStore::Operation;
    // The first save's update finds nothing, so an add follows. The second save's update succeeds,
    // so no add is needed, and the load is one copy.
    EXPECT_EQ(store.calls(), (std::vector<Op> { Op::update, Op::add, Op::update, Op::copy }));
}

TEST_F(LinkKeychainTest, StoredFormIsIdAndPaddedBase64Key)
{
    LinkKeychain::save(store, sample(), "mac");
    const std::string data = *store.item(query)->data;
    EXPECT_NE(data.find("\"id\":\"" + id + "\""), std::string::npos);
    // The stored key uses padded standard base64, unlike the pairing code.
    EXPECT_NE(data.find("\"key\":\"" + base::base64Encode(sample().key) + "\""), std::string::npos);
}

TEST_F(LinkKeychainTest, UnreadableItemsAreStorageErrors)
{
    const std::string key = base::base64Encode(sample().key);
    std::string upperId = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    // A missing key, text that is not JSON, an uppercase id, a 31-byte key and a key that is not
    // base64 must all fail the load.
    const std::string bad[] = {
        "{\"id\":\"" + id + "\"}",
        "not json",
        "{\"id\":\"" + upperId + "\",\"key\":\"" + key + "\"}",
        "{\"id\":\"" + id + "\",\"key\":\"" + base::base64Encode(base::Bytes(31, 1)) + "\"}",
        "{\"id\":\"" + id + "\",\"key\":\"***\"}",
    };
    for (const std::string& data : bad) {
        SCOPED_TRACE(data);
        put(data);
        expectStorageError();
    }
    // Unknown fields are ignored as long as the id and key are valid.
    put("{\"id\":\"" + id + "\",\"key\":\"" + key + "\",\"extra\":1}");
    EXPECT_EQ(LinkKeychain::load(store, "mac"), sample());
}

TEST_F(LinkKeychainTest, RefusalsAreStorageErrors)
{
    using Op = InMemorySecretStore::Operation;
    store.inject(Op::copy, SecretStore::interactionNotAllowed);
    expectStorageError();

    store.inject(Op::update, SecretStore::interactionNotAllowed);
    EXPECT_THROW(LinkKeychain::save(store, sample(), "mac"), LinkError);
    // Clears the update refusal so the next save gets as far as `add`, which then fails.
    store.inject(Op::update, std::nullopt);
    store.inject(Op::add, SecretStore::notAvailable);
    EXPECT_THROW(LinkKeychain::save(store, sample(), "mac"), LinkError);
    // A save whose add fails leaves no item behind.
    EXPECT_FALSE(store.item(query));
}

} // namespace
} // namespace nocturo
