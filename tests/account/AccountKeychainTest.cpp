/*
 * Tests AccountKeychain over the in-memory secret store. The store's inject() sets the status an
 * operation reports, and calls() records which operations ran. load() and read() must tell an
 * absent item, a valid one and an unreadable one apart. save() updates first and adds only when
 * the update reports itemNotFound. sync() compares the token this copy holds, the one it last knew
 * and what the store now reads, and returns keep, adopt or endedElsewhere.
 */
#include <gtest/gtest.h>

#include "account/AccountError.h"
#include "account/AccountKeychain.h"
#include "base/Json.h"
#include "support/InMemorySecretStore.h"

namespace nocturo {
namespace {

using platform::SecretStore;
using Op = test::InMemorySecretStore::Operation;
using Stored = AccountKeychain::Stored;
using Read = AccountKeychain::Read;
using Sync = AccountKeychain::Sync;

// This copy's client id. sync() adopts only stored rows whose client equals it, and the save tests
// write it.
const std::string ourClient = "6f1d2c84-3a9e-4b57-8c0f-d2e5a7b91c36";

// Puts raw data straight into the item at base() without save(), so malformed contents can be
// planted.
void putData(test::InMemorySecretStore& store, std::string data)
{
    SecretStore::Attributes attributes;
    attributes.data = std::move(data);
    store.put(AccountKeychain::base(), attributes);
}

// load() signals an unreadable item by throwing. This returns true only for an AccountError of
// kind unavailable, and false when nothing is thrown.
bool throwsUnavailable(test::InMemorySecretStore& store)
{
    try {
        AccountKeychain::load(store);
    } catch (const AccountError& error) {
        return error.kind() == AccountError::unavailable;
    }
    return false;
}

TEST(AccountKeychain, BaseAddressesTheOneSessionItem)
{
    EXPECT_EQ(AccountKeychain::base(), (SecretStore::Query { "com.duskward.account.mac", "session", false }));
}

// A readable item needs an email string, which may be empty, and a non-empty refreshToken string.
// client is optional, with null read as absent, and extra members are ignored. A wrong type, a
// missing field, a non-object, non-JSON or empty data all count as unreadable: load() throws,
// read() gives failed(), and the item stays.
TEST(AccountKeychainLoad, TellsAbsentStoredAndUnreadableApart)
{
    test::InMemorySecretStore store;
    EXPECT_EQ(AccountKeychain::load(store), std::nullopt);
    EXPECT_EQ(AccountKeychain::read(store), Read::none());

    struct Case {
        const char* data;
        std::optional<Stored> expected; // nothing: unreadable
    };
    const Case cases[] = {
        { R"({"email":"a@b.c","refreshToken":"r1","client":"c"})", Stored { "a@b.c", "r1", "c" } },
        { R"({"email":"a@b.c","refreshToken":"r1"})", Stored { "a@b.c", "r1", std::nullopt } },
        { R"({"email":"a@b.c","refreshToken":"r1","client":null,"extra":[1]})",
            Stored { "a@b.c", "r1", std::nullopt } },
        { R"({"email":"","refreshToken":"r1"})", Stored { "", "r1", std::nullopt } },
        { R"({"email":"a@b.c","refreshToken":""})", std::nullopt },
        { R"({"email":"a@b.c"})", std::nullopt },
        { R"({"refreshToken":"r1"})", std::nullopt },
        { R"({"email":null,"refreshToken":"r1"})", std::nullopt },
        { R"({"email":"a@b.c","refreshToken":7})", std::nullopt },
        { R"({"email":"a@b.c","refreshToken":"r1","client":5})", std::nullopt },
        { R"(["a@b.c","r1"])", std::nullopt },
        { "not json", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        putData(store, c.data);
        if (c.expected) {
            EXPECT_EQ(AccountKeychain::load(store), c.expected);
            EXPECT_EQ(AccountKeychain::read(store), Read::of(*c.expected));
        } else {
            EXPECT_TRUE(throwsUnavailable(store));
            EXPECT_EQ(AccountKeychain::read(store), Read::failed());
            // A corrupt item is reported, never removed.
            EXPECT_TRUE(store.item(AccountKeychain::base()).has_value());
        }
    }
}

// Over a valid item, each of these statuses on copy makes load() throw unavailable, even success
// when it comes without data.
TEST(AccountKeychainLoad, StoreFailuresAreUnavailable)
{
    test::InMemorySecretStore store;
    putData(store, R"({"email":"a@b.c","refreshToken":"r1"})");
    for (SecretStore::Status status : { SecretStore::interactionNotAllowed, SecretStore::notAvailable,
             SecretStore::duplicateItem, SecretStore::success /* success without data */ }) {
        SCOPED_TRACE(status);
        store.inject(Op::copy, status);
        EXPECT_TRUE(throwsUnavailable(store));
    }
}

// With no item, save() calls update, gets itemNotFound and then adds. The new item has the fixed
// label and the after-first-unlock, this-device-only accessibility.
TEST(AccountKeychainSave, AddsOnlyWhenThereIsNoItemAndUpdatesInPlaceOtherwise)
{
    test::InMemorySecretStore store;
    AccountKeychain::save(store, { "a@b.c", "r1", ourClient });
    EXPECT_EQ(store.calls(), (std::vector { Op::update, Op::add }));
    auto item = store.item(AccountKeychain::base());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, "Nocturo account");
    EXPECT_EQ(item->accessibility, SecretStore::Accessibility::afterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(AccountKeychain::load(store), (Stored { "a@b.c", "r1", ourClient }));

    // An item written without label or accessibility gets both back with the new data.
    putData(store, "old");
    AccountKeychain::save(store, { "", "r2", std::nullopt });
    // The copy is the load() above. The second save needs one update only, since the item exists,
    // and that update also restores label and accessibility.
    EXPECT_EQ(store.calls(), (std::vector { Op::update, Op::add, Op::copy, Op::update }));
    item = store.item(AccountKeychain::base());
    EXPECT_EQ(item->label, "Nocturo account");
    EXPECT_EQ(item->accessibility, SecretStore::Accessibility::afterFirstUnlockThisDeviceOnly);
    // An absent client is left out of the JSON rather than written as null.
    const base::Json written = base::parseJson(*item->data);
    EXPECT_FALSE(written.contains("client"));
    EXPECT_EQ(written, (base::Json { { "email", "" }, { "refreshToken", "r2" } }));
}

// A refused write throws unavailable and leaves the earlier data. An update error other than
// itemNotFound stops before add. After itemNotFound, a failed add, even duplicateItem, is not
// retried.
TEST(AccountKeychainSave, RefusedWritesThrowAndLeaveTheItem)
{
    struct Case {
        SecretStore::Status update;
        std::optional<SecretStore::Status> add;
        bool addCalled;
    };
    const Case cases[] = {
        { SecretStore::interactionNotAllowed, std::nullopt, false },
        { SecretStore::duplicateItem, std::nullopt, false },
        { SecretStore::itemNotFound, SecretStore::duplicateItem, true },
        { SecretStore::itemNotFound, SecretStore::notAvailable, true },
    };
    for (const Case& c : cases) {
        test::InMemorySecretStore store;
        putData(store, "previous");
        store.inject(Op::update, c.update);
        store.inject(Op::add, c.add);
        try {
            AccountKeychain::save(store, { "a@b.c", "r1", ourClient });
            ADD_FAILURE() << "save succeeded";
        } catch (const AccountError& error) {
            EXPECT_EQ(error.kind(), AccountError::unavailable);
        }
        // One call when the update failed outright, two when an add followed it.
        EXPECT_EQ(store.calls().size(), c.addCalled ? 2u : 1u);
        EXPECT_EQ(store.item(AccountKeychain::base())->data, "previous");
    }
}

// Rows are tried in order and the first match decides; each case name starts with its rule's
// number. An unreadable read keeps. An absent item keeps when no token was known before, and
// becomes endedElsewhere when one was. A row with no client or another client keeps, and so does
// our client's token equal to the held or the known one. Anything else adopts the stored row: with
// held "held" and known "known", our row with token "item" matches neither, so sync() returns
// adopt with that row.
TEST(AccountKeychainSync, FirstMatchingRowDecides)
{
    const Stored ours { "a@b.c", "item", ourClient };
    const Stored noClient { "a@b.c", "item", std::nullopt };
    const Stored otherClient { "a@b.c", "item", "00000000-0000-0000-0000-000000000000" };
    const Sync keep { Sync::keep, std::nullopt };
    const Sync ended { Sync::endedElsewhere, std::nullopt };
    const Sync adopt { Sync::adopt, ours };

    struct Case {
        const char* name;
        std::string held;
        std::optional<std::string> known;
        Read read;
        Sync expected;
    };
    const Case cases[] = {
        { "1 unreadable", "held", "known", Read::failed(), keep },
        { "2 absent, never seen", "held", std::nullopt, Read::none(), keep },
        { "3 absent, seen before", "held", "known", Read::none(), ended },
        { "4 no client", "held", "known", Read::of(noClient), keep },
        { "5 other client", "held", "known", Read::of(otherClient), keep },
        { "6 equals held", "item", "known", Read::of(ours), keep },
        { "7 equals known", "held", "item", Read::of(ours), keep },
        { "8 another copy's token", "held", "known", Read::of(ours), adopt },
        { "8 also without known", "held", std::nullopt, Read::of(ours), adopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountKeychain::sync(c.held, c.known, c.read, ourClient), c.expected);
    }
}

} // namespace
} // namespace nocturo
