// Byte counts the kernel keeps for a TCP connection. Kept apart from the
// HTTP code because the kernel's header and the C library's clash.
#pragma once

#include <cstdint>

namespace server {

bool tcpByteCounts(int fd, uint64_t& received, uint64_t& acked);

}  // namespace server
