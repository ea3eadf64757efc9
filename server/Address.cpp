#include "server/Address.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace server {
namespace {

// The address as 16 bytes; IPv4 and IPv4-mapped IPv6 come out as IPv4.
bool parseAddress(const std::string& text, bool& v6, std::array<unsigned char, 16>& out) {
    out.fill(0);
    std::string plain = text;
    if (plain.size() > 2 && plain.front() == '[' && plain.back() == ']')
        plain = plain.substr(1, plain.size() - 2);
    if (inet_pton(AF_INET, plain.c_str(), out.data()) == 1) {
        v6 = false;
        return true;
    }
    if (inet_pton(AF_INET6, plain.c_str(), out.data()) != 1) return false;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(out.data(), mapped, sizeof(mapped)) == 0) {
        std::memmove(out.data(), out.data() + 12, 4);
        std::memset(out.data() + 4, 0, 12);
        v6 = false;
        return true;
    }
    v6 = true;
    return true;
}

std::string trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool trustedPeer(const std::string& address, const std::vector<Cidr>& trusted) {
    for (const Cidr& network : trusted) {
        if (cidrContains(network, address)) return true;
    }
    return false;
}

}  // namespace

std::optional<Cidr> parseCidr(const std::string& text) {
    Cidr network;
    size_t slash = text.find('/');
    if (!parseAddress(text.substr(0, slash), network.v6, network.bytes)) return std::nullopt;
    int maxBits = network.v6 ? 128 : 32;
    network.bits = maxBits;
    if (slash != std::string::npos) {
        std::string bits = text.substr(slash + 1);
        if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        network.bits = std::atoi(bits.c_str());
        if (network.bits > maxBits) return std::nullopt;
    }
    return network;
}

bool cidrContains(const Cidr& network, const std::string& address) {
    bool v6 = false;
    std::array<unsigned char, 16> bytes;
    if (!parseAddress(address, v6, bytes) || v6 != network.v6) return false;
    int whole = network.bits / 8;
    if (std::memcmp(bytes.data(), network.bytes.data(), static_cast<size_t>(whole)) != 0) return false;
    int rest = network.bits % 8;
    if (rest == 0) return true;
    unsigned mask = (0xffu << (8 - rest)) & 0xffu;
    return (bytes[static_cast<size_t>(whole)] & mask) == (network.bytes[static_cast<size_t>(whole)] & mask);
}

std::string clientAddress(const std::string& peer, const std::vector<std::string>& forwardedFor,
                          const std::vector<Cidr>& trusted) {
    if (!trustedPeer(peer, trusted)) return peer;
    std::vector<std::string> hops;
    for (const std::string& header : forwardedFor) {
        size_t start = 0;
        while (start <= header.size()) {
            size_t comma = header.find(',', start);
            if (comma == std::string::npos) comma = header.size();
            hops.push_back(trim(header.substr(start, comma - start)));
            start = comma + 1;
        }
    }
    std::string client = peer;
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        bool v6 = false;
        std::array<unsigned char, 16> bytes;
        if (!parseAddress(*hop, v6, bytes)) break;
        client = *hop;
        if (!trustedPeer(*hop, trusted)) break;
    }
    return client;
}

std::string addressKey(const std::string& address) {
    bool v6 = false;
    std::array<unsigned char, 16> bytes;
    if (!parseAddress(address, v6, bytes)) return address;
    char text[INET6_ADDRSTRLEN] = {0};
    if (!v6) {
        inet_ntop(AF_INET, bytes.data(), text, sizeof(text));
        return text;
    }
    std::memset(bytes.data() + 8, 0, 8);
    inet_ntop(AF_INET6, bytes.data(), text, sizeof(text));
    return std::string(text) + "/64";
}

}  // namespace server
