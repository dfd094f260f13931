/*
 * Binds a TCP socket to a loopback port chosen by the system and starts a thread that takes one
 * connection and appends its bytes to the shared state until the peer closes. Callers read those
 * bytes only after joining the thread, so the string needs no lock.
 */
#include "loopback_listener.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qxtest {

struct LoopbackListener::State {
  int fd = -1;
  uint16_t port = 0;
  std::string data;
  std::thread reader;
};

LoopbackListener::LoopbackListener() : s_(new State) {
  s_->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  // If any step fails, the port stays 0 and no thread starts, so Received returns an empty string
  // at once.
  if (s_->fd < 0 || bind(s_->fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
      getsockname(s_->fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0 || listen(s_->fd, 1) != 0)
    return;
  s_->port = ntohs(sa.sin_port);
  s_->reader = std::thread([st = s_.get()] {
    int c = accept(st->fd, nullptr, nullptr);
    char buf[4096];
    ssize_t n;
    while (c >= 0 && (n = recv(c, buf, sizeof buf, 0)) > 0) st->data.append(buf, size_t(n));
    if (c >= 0) close(c);
  });
}

LoopbackListener::~LoopbackListener() {
  if (s_->reader.joinable()) {
    shutdown(s_->fd, SHUT_RDWR);
    s_->reader.join();
  }
  if (s_->fd >= 0) close(s_->fd);
}

uint16_t LoopbackListener::port() const { return s_->port; }

std::string LoopbackListener::Received() {
  if (s_->reader.joinable()) s_->reader.join();
  return s_->data;
}

} // namespace qxtest
