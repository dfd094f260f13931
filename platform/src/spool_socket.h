// Raw TCP connections of the spooler's TCP ports (host sockets, kept apart
// from the Windows socket declarations).
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat::spool {
bool ValidIpv4(const char *address);
// A connected socket, or -1.
int TcpConnect(const char *address, uint16_t port);
// Bytes sent (> 0), or -1.
long TcpSend(int sock, const void *data, size_t n);
void TcpClose(int sock);
} // namespace plat::spool
