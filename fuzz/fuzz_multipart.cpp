// The server's multipart/form-data reader, on any body a client may send:
// it never reads outside the body, keeps to its part and byte limits, and
// what it gives back is the body's own bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "server/Web.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    server::http::Request req;
    req.method = "POST";
    // The first byte picks how the boundary is written, so both forms and
    // a missing one are tried.
    const char* types[] = {"multipart/form-data; boundary=XyZ", "multipart/form-data; boundary=\"XyZ\"",
                           "multipart/form-data", "text/plain"};
    req.headers.emplace("Content-Type", types[size > 0 ? data[0] % 4 : 0]);
    req.body.assign(reinterpret_cast<const char*>(data), size);
    constexpr size_t kLimit = 4096;
    constexpr size_t kMaxParts = 4;
    std::multimap<std::string, server::Part> parts;
    server::BodyRead read = server::readMultipart(req, kLimit, kMaxParts, parts);
    if (read != server::BodyRead::Ok) {
        if (!parts.empty()) fuzzsupport::fail("a refused body left parts behind");
        return 0;
    }
    if (parts.size() > kMaxParts) fuzzsupport::fail("more parts than allowed");
    size_t total = 0;
    for (const auto& entry : parts) {
        const server::Part& part = entry.second;
        total += part.content.size();
        if (req.body.find(part.content) == std::string::npos) fuzzsupport::fail("a part not from the body");
        if (part.content.find("\r\n--XyZ") != std::string::npos)
            fuzzsupport::fail("a part runs over a boundary");
    }
    if (total > kLimit) fuzzsupport::fail("more content than the limit");
    return 0;
}
