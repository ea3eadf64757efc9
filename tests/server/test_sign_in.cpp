// The sign-in's own pieces, in process: the password work done for names
// that exist and names that do not, and who the client of a request is
// behind trusted proxies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ServerHarness.h"
#include "server/Address.h"
#include "server/Crypto.h"
#include "server/Database.h"
#include "server/Service.h"
#include "server/Store.h"

namespace {

using namespace server;

// "$argon2id$v=19$m=65536,t=2,p=1$": everything that sets a hash's cost.
std::string costOf(const std::string& hash) {
    return hash.substr(0, hash.rfind('$', hash.rfind('$') - 1) + 1);
}

TEST(SignIn, AnUnknownOrImpossibleNameCostsTheSamePasswordHashAsAWrongPassword) {
    ASSERT_TRUE(initCrypto());
    servertest::TempDir dir;
    std::unique_ptr<Database> db = Database::open("sqlite:" + dir.path() + "signin.db");
    Store store(*db);
    store.migrate();
    std::string realHash = hashPassword("the right one");
    ASSERT_TRUE(store.addUser("alice", realHash, "", 0));
    EXPECT_EQ(costOf(dummyPasswordHash()), costOf(realHash));
    EXPECT_NE(costOf(realHash), "");

    struct Case {
        const char* why;
        std::string name, password;
        bool signsIn;
    };
    const std::vector<Case> cases = {
        {"right password", "alice", "the right one", true},
        {"other letter case", "ALICE", "the right one", true},
        {"wrong password", "alice", "the wrong one", false},
        {"unknown name", "nobody", "the right one", false},
        {"name too short to exist", "al", "the right one", false},
        {"name too long to exist", std::string(200, 'a'), "the right one", false},
        {"name with characters no name has", "ali ce'--", "the right one", false},
        {"empty name and password", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        uint64_t before = passwordChecks();
        std::optional<User> user = verifySignIn(store, c.name, c.password);
        EXPECT_EQ(user.has_value(), c.signsIn);
        EXPECT_EQ(passwordChecks() - before, 1u) << "one full password hash, whatever the name";
    }
}

TEST(ClientAddress, TheClientIsTheRightmostHopThatIsNotATrustedProxy) {
    std::vector<Cidr> trusted;
    for (const char* network : {"10.0.0.0/8", "192.168.1.7", "fd00::/8"})
        trusted.push_back(*parseCidr(network));
    struct Case {
        const char* peer;
        std::vector<std::string> forwarded;
        const char* client;
    };
    const std::vector<Case> cases = {
        {"203.0.113.5", {"198.51.100.1"}, "203.0.113.5"},  // not a proxy of ours: its header is a claim
        {"10.1.1.1", {}, "10.1.1.1"},
        {"10.1.1.1", {"198.51.100.1"}, "198.51.100.1"},
        {"10.1.1.1", {"1.2.3.4, 198.51.100.1"}, "198.51.100.1"},  // the leftmost is the client's to write
        {"10.1.1.1", {"198.51.100.1, 10.2.2.2, 192.168.1.7"}, "198.51.100.1"},
        {"10.1.1.1", {"198.51.100.1", "10.2.2.2"}, "198.51.100.1"},  // several headers, in order
        {"192.168.1.8", {"198.51.100.1"}, "192.168.1.8"},            // a /32 is one address
        {"fd12::1", {"2001:db8::5"}, "2001:db8::5"},
        {"::ffff:10.1.1.1", {"2001:db8::5"}, "2001:db8::5"},  // IPv4 written as IPv6
        {"10.1.1.1", {"198.51.100.1, not-an-address"}, "10.1.1.1"},
        {"10.1.1.1", {"10.3.3.3, 10.4.4.4"}, "10.3.3.3"},  // all proxies: the farthest one
        {"10.1.1.1", {"[2001:db8::9]"}, "[2001:db8::9]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " / " + (c.forwarded.empty() ? "" : c.forwarded[0]));
        EXPECT_EQ(clientAddress(c.peer, c.forwarded, trusted), c.client);
    }
}

TEST(ClientAddress, NetworksParseStrictlyAndIPv6IsCountedByItsSlash64) {
    for (const char* bad : {"", "10.0.0.0/33", "fd00::/129", "10.0.0/8", "10.0.0.0/", "10.0.0.0/8x", "host",
                            "10.0.0.0/-1", "1.2.3.4/ 8"}) {
        EXPECT_FALSE(parseCidr(bad)) << bad;
    }
    EXPECT_TRUE(cidrContains(*parseCidr("0.0.0.0/0"), "203.0.113.1"));
    EXPECT_FALSE(cidrContains(*parseCidr("0.0.0.0/0"), "2001:db8::1"));
    EXPECT_TRUE(cidrContains(*parseCidr("10.128.0.0/9"), "10.200.0.1"));
    EXPECT_FALSE(cidrContains(*parseCidr("10.128.0.0/9"), "10.127.0.1"));

    EXPECT_EQ(addressKey("203.0.113.9"), "203.0.113.9");
    EXPECT_EQ(addressKey("::ffff:203.0.113.9"), "203.0.113.9");
    EXPECT_EQ(addressKey("2001:db8:1:2:aaaa::1"), addressKey("2001:db8:1:2:bbbb::2"));
    EXPECT_NE(addressKey("2001:db8:1:2::1"), addressKey("2001:db8:1:3::1"));
}

}  // namespace
