// Host sockets behind the spooler's raw TCP ports.
#include "spool_socket.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat::spool {

bool ValidIpv4(const char *address) {
  in_addr a;
  return address && inet_pton(AF_INET, address, &a) == 1;
}

int TcpConnect(const char *address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // inet_pton takes only dotted-decimal text, so a host name fails here, before there is a socket
  // to close.
  if (!address || inet_pton(AF_INET, address, &sa.sin_addr) != 1) return -1;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    close(s);
    return -1;
  }
  return s;
}

long TcpSend(int sock, const void *data, size_t n) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE. The count
  // may be less than n, so the caller must send the rest itself.
  ssize_t r = send(sock, data, n, MSG_NOSIGNAL);
  return r > 0 ? long(r) : -1;
}

void TcpClose(int sock) {
  if (sock < 0) return;
  shutdown(sock, SHUT_WR);
  close(sock);
}

} // namespace plat::spool
