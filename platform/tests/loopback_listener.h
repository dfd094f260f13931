// A TCP listener on 127.0.0.1 that collects what one connection sends
// (host sockets, kept apart from the Windows socket declarations).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace qxtest {
class LoopbackListener {
public:
  LoopbackListener();  // listens on an ephemeral port
  ~LoopbackListener();
  uint16_t port() const;
  // Waits for the connection to close and returns what it sent.
  std::string Received();

private:
  struct State;
  std::unique_ptr<State> s_;
};
} // namespace qxtest
