/*
 * Fetches a socket's received and peer-acknowledged byte totals through TCP_INFO; if the query
 * fails, both outputs keep their old values.
 */
#include "server/TcpCounters.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace server {

bool tcpByteCounts(int fd, uint64_t& received, uint64_t& acked) {
    tcp_info info{};
    socklen_t size = sizeof(info);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
    received = info.tcpi_bytes_received;
    acked = info.tcpi_bytes_acked;
    return true;
}

}  // namespace server
