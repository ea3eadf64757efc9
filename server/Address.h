// Client addresses: which peer is a proxy we trust, who the client behind it
// is, and the key an address is throttled under.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace server {

// An IPv4 or IPv6 network such as 10.0.0.0/8 or fd00::/8; a plain address
// is a network of one.
struct Cidr {
    bool v6 = false;
    std::array<unsigned char, 16> bytes{};
    int bits = 0;
};

std::optional<Cidr> parseCidr(const std::string& text);
// False for text that is not an address.
bool cidrContains(const Cidr& network, const std::string& address);

// The client of a request whose TCP peer is `peer`: the peer itself, unless
// it is a trusted proxy; then the rightmost address in X-Forwarded-For (all
// its headers, in order) that is not a trusted proxy. A hop that is not an
// address stops the walk: the proxy that passed it on is the client then.
std::string clientAddress(const std::string& peer, const std::vector<std::string>& forwardedFor,
                          const std::vector<Cidr>& trusted);

// What an address is counted under: IPv4 as it is, IPv6 by its /64, which is
// what one subscriber gets; IPv4 written as IPv6 (::ffff:a.b.c.d) as IPv4.
std::string addressKey(const std::string& address);

}  // namespace server
