// Named pipes over Unix sequenced-packet sockets in the abstract namespace,
// keyed by the machine root, so that every process of one root reaches the
// same pipes and one write is one message. Instance i of a pipe holds three
// addresses: its slot (bound while the instance exists), its listener
// (clients connect there) and its busy mark (bound while a client is
// connected).
#include "internal.h"
#include "files.h"
#include "spool_internal.h"
#include "textfold.h"
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace plat;

namespace {

// The pipe's key from its name after "pipe\" (compared without case).
std::string PipeKey(std::u16string_view name) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "qxp-%016llx-%016llx", static_cast<unsigned long long>(Fnv(RootKey())),
                static_cast<unsigned long long>(Fnv(ToUtf8(Fold(name)))));
  return buf;
}

struct Address {
  sockaddr_un sun{};
  socklen_t len = 0;
};

Address AddressOf(const std::string &key, char kind, DWORD instance) {
  Address a;
  a.sun.sun_family = AF_UNIX;
  std::string s = key + '-' + kind + std::to_string(instance);
  a.sun.sun_path[0] = '\0'; // abstract namespace
  std::memcpy(a.sun.sun_path + 1, s.data(), s.size());
  a.len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + s.size());
  return a;
}

// Binds a datagram socket to the address: its descriptor, or -1 when the
// address is taken.
int BindMark(const Address &a) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr *>(&a.sun), a.len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
// Whether a mark is bound to the address. Asked by sending to it rather than
// by binding it for a moment, which would make a concurrent BindMark fail.
bool Bound(const Address &a) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int r;
  do r = connect(fd, reinterpret_cast<const sockaddr *>(&a.sun), a.len);
  while (r != 0 && errno == EINTR);
  const bool bound = r == 0 || errno != ECONNREFUSED;
  close(fd);
  return bound;
}

std::mutex &DeclaredLock() {
  static std::mutex m;
  return m;
}
std::vector<std::u16string> &Declared() {
  static std::vector<std::u16string> v;
  return v;
}
ResetHook g_resetDeclared([] {
  std::lock_guard<std::mutex> g(DeclaredLock());
  Declared().clear();
});

// This computer, a print server the test declared, or one a printer of the
// root is reached through.
bool IsLocalServer(std::u16string_view server) {
  WCHAR buf[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  if (GetComputerNameW(buf, &n) && Fold(server) == Fold(std::u16string_view(buf, n))) return true;
  {
    std::lock_guard<std::mutex> g(DeclaredLock());
    for (const auto &d : Declared())
      if (Fold(d) == Fold(server)) return true;
  }
  return plat::spool::IsPrinterServer(server);
}

// Splits "\\.\pipe\NAME" or "\\SERVER\pipe\NAME": false when the name is no
// pipe name; `local` is false for a server that is not this computer.
bool SplitPipeName(std::u16string_view full, std::u16string_view &name, bool &local) {
  if (full.size() < 3 || full[0] != u'\\' || full[1] != u'\\') return false;
  size_t slash = full.find(u'\\', 2);
  if (slash == std::u16string_view::npos || slash == 2) return false;
  std::u16string_view server = full.substr(2, slash - 2);
  std::u16string_view rest = full.substr(slash + 1);
  if (rest.size() < 5 || Fold(rest.substr(0, 5)) != u"PIPE\\") return false;
  name = rest.substr(5);
  local = server == u"." || IsLocalServer(server);
  return true;
}

void Complete(LPOVERLAPPED ov, DWORD error, size_t n) {
  if (ov) CompleteOverlapped(ov, error, n);
}

// One end of a connection: message reads and writes.
struct PipeEnd : IoObject {
  std::mutex m;
  int conn = -1;
  bool canRead = true, canWrite = true;
  std::string rest; // the unread part of a message read in part

  DWORD FileType() const override { return FILE_TYPE_PIPE; }
  virtual DWORD NotConnected() const { return ERROR_PIPE_NOT_CONNECTED; }

  BOOL Read(void *buf, DWORD n, DWORD *done, LPOVERLAPPED ov) override {
    if (done) *done = 0;
    if (!canRead) return FailIo(ERROR_ACCESS_DENIED, ov);
    int fd;
    {
      std::lock_guard<std::mutex> g(m);
      fd = conn;
    }
    if (fd < 0) return FailIo(NotConnected(), ov);
    if (rest.empty()) {
      ssize_t len;
      {
        BlockedScope blocked;
        do len = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
        while (len < 0 && errno == EINTR);
      }
      if (len <= 0) return FailIo(ERROR_BROKEN_PIPE, ov);
      rest.resize(size_t(len));
      if (recv(fd, rest.data(), rest.size(), 0) != len) {
        rest.clear();
        return FailIo(ERROR_BROKEN_PIPE, ov);
      }
    }
    size_t k = std::min<size_t>(n, rest.size());
    std::memcpy(buf, rest.data(), k);
    rest.erase(0, k);
    if (done) *done = DWORD(k);
    if (!rest.empty()) {
      Complete(ov, ERROR_MORE_DATA, k);
      SetLastError(ERROR_MORE_DATA);
      return FALSE;
    }
    Complete(ov, 0, k);
    return TRUE;
  }

  BOOL Write(const void *buf, DWORD n, DWORD *done, LPOVERLAPPED ov) override {
    if (done) *done = 0;
    if (!canWrite) return FailIo(ERROR_ACCESS_DENIED, ov);
    int fd;
    {
      std::lock_guard<std::mutex> g(m);
      fd = conn;
    }
    if (fd < 0) return FailIo(NotConnected(), ov);
    ssize_t r;
    {
      BlockedScope blocked;
      do r = send(fd, buf, n, MSG_NOSIGNAL);
      while (r < 0 && errno == EINTR);
    }
    if (r < 0) return FailIo(ERROR_NO_DATA, ov);
    if (done) *done = DWORD(r);
    Complete(ov, 0, size_t(r));
    return TRUE;
  }

  static BOOL FailIo(DWORD error, LPOVERLAPPED ov) {
    Complete(ov, error, 0);
    SetLastError(error);
    return FALSE;
  }
};

struct PipeClient final : PipeEnd {
  const char *Kind() const override { return "pipe"; }
  ~PipeClient() override {
    if (conn >= 0) close(conn);
  }
};

struct PipeServer;
std::mutex &ServersLock() {
  static std::mutex m;
  return m;
}
// Instances of this process by their key and index, for clients of this
// process (which complete a pending connect at once) and default waits.
std::map<std::pair<std::string, DWORD>, PipeServer *> &Servers() {
  static std::map<std::pair<std::string, DWORD>, PipeServer *> s;
  return s;
}

struct PipeServer final : PipeEnd {
  std::string key;
  DWORD instance = 0;
  DWORD timeout = 50;
  int slot = -1, listener = -1, busy = -1, wake = -1;
  LPOVERLAPPED pending = nullptr;
  std::thread watcher;

  const char *Kind() const override { return "pipe"; }
  DWORD NotConnected() const override { return ERROR_PIPE_LISTENING; }

  bool Listen() {
    listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    Address a = AddressOf(key, 'L', instance);
    if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr *>(&a.sun), a.len) != 0 ||
        listen(listener, 0) != 0)
      return false;
    return true;
  }

  // Takes a waiting client: true when one was taken (m held).
  bool TakeLocked() {
    if (conn >= 0) return true;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    conn = fd;
    busy = BindMark(AddressOf(key, 'B', instance));
    if (!canWrite) shutdown(fd, SHUT_WR);
    return true;
  }

  // A client arrived while a connect is pending.
  void Arrived() {
    LPOVERLAPPED ov = nullptr;
    {
      std::lock_guard<std::mutex> g(m);
      if (!pending || !TakeLocked()) return;
      ov = pending;
      pending = nullptr;
    }
    CompleteOverlapped(ov, 0, 0);
  }

  void StartWatcher() {
    wake = eventfd(0, EFD_CLOEXEC);
    int l = listener, w = wake;
    watcher = std::thread([this, l, w] {
      for (;;) {
        pollfd fds[2] = {{l, POLLIN, 0}, {w, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno == EINTR) continue;
        if (fds[1].revents) return;
        if (fds[0].revents) {
          Arrived();
          std::lock_guard<std::mutex> g(m);
          if (!pending) return;
        }
      }
    });
  }

  // Ends a pending connect (with `error` when it was still pending).
  void StopWatcher(DWORD error) {
    LPOVERLAPPED ov = nullptr;
    {
      std::lock_guard<std::mutex> g(m);
      ov = pending;
      pending = nullptr;
    }
    if (watcher.joinable()) {
      uint64_t one = 1;
      if (write(wake, &one, sizeof one) < 0) {
      }
      watcher.join();
    }
    if (wake >= 0) close(wake);
    wake = -1;
    if (ov) CompleteOverlapped(ov, error, 0);
  }

  void Disconnect() {
    StopWatcher(ERROR_OPERATION_ABORTED);
    std::lock_guard<std::mutex> g(m);
    if (conn >= 0) close(conn);
    if (busy >= 0) close(busy);
    conn = busy = -1;
    rest.clear();
  }

  void OnLastClose() override {
    {
      std::lock_guard<std::mutex> g(ServersLock());
      Servers().erase({key, instance});
    }
    Disconnect();
    if (listener >= 0) close(listener);
    if (slot >= 0) close(slot);
    listener = slot = -1;
  }
};

HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// A free instance of the pipe: its index; ERROR_FILE_NOT_FOUND without any
// instance, ERROR_PIPE_BUSY when all are taken.
bool FreeInstance(const std::string &key, DWORD &index, DWORD &error) {
  error = ERROR_FILE_NOT_FOUND;
  for (DWORD i = 0; i < PIPE_UNLIMITED_INSTANCES; ++i) {
    if (!Bound(AddressOf(key, 'S', i))) continue;
    error = ERROR_PIPE_BUSY;
    if (!Bound(AddressOf(key, 'B', i))) {
      index = i;
      return true;
    }
  }
  return false;
}

} // namespace

namespace plat {

HANDLE OpenPipeClient(std::u16string_view full, DWORD access, DWORD) {
  std::u16string_view name;
  bool local = false;
  if (!SplitPipeName(full, name, local)) return nullptr;
  if (!local) return FailHandle(ERROR_BAD_NETPATH);
  std::string key = PipeKey(name);
  DWORD index = 0, error = 0;
  int fd = -1;
  // An instance whose slot is taken but whose listener is not listening yet
  // is still being made: it is waited for (briefly, in real time), as making
  // an instance is one step for its clients.
  for (int attempt = 0, making = 0; attempt < 3 && fd < 0; ++attempt) {
    if (!FreeInstance(key, index, error)) return FailHandle(error);
    fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    Address a = AddressOf(key, 'L', index);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&a.sun), a.len) != 0) {
      const bool refused = errno == ECONNREFUSED;
      close(fd);
      fd = -1;
      error = ERROR_PIPE_BUSY;
      if (refused && making++ < 1000) {
        --attempt;
        usleep(1000);
      }
    }
  }
  if (fd < 0) return FailHandle(error);
  auto *c = new PipeClient();
  c->conn = fd;
  c->canRead = (access & (GENERIC_READ | FILE_READ_DATA | GENERIC_ALL)) != 0;
  c->canWrite = (access & (GENERIC_WRITE | FILE_WRITE_DATA | GENERIC_ALL)) != 0;
  {
    PipeServer *server = nullptr;
    std::unique_lock<std::mutex> g(ServersLock());
    auto it = Servers().find({key, index});
    if (it != Servers().end()) {
      server = it->second;
      AddRef(server);
      g.unlock();
      server->Arrived();
      Release(server);
    }
  }
  SetLastError(NO_ERROR);
  return MakeHandle(c);
}

bool CancelPipeIo(KObject *obj) {
  auto *s = dynamic_cast<PipeServer *>(obj);
  if (!s) return dynamic_cast<PipeClient *>(obj) != nullptr;
  s->StopWatcher(ERROR_OPERATION_ABORTED);
  return true;
}

} // namespace plat

namespace {
struct RegisterPipes {
  RegisterPipes() {
    RegisterDeviceOpener([](std::u16string_view name, DWORD access, DWORD, DWORD, DWORD flags) -> HANDLE {
      return OpenPipeClient(name, access, flags);
    });
  }
} g_registerPipes;
} // namespace

extern "C" {

void PlatAddPrintServer(LPCWSTR serverName) {
  std::u16string_view name = View(serverName);
  while (!name.empty() && name[0] == u'\\') name.remove_prefix(1);
  if (name.empty()) return;
  std::lock_guard<std::mutex> g(DeclaredLock());
  Declared().emplace_back(name);
}

HANDLE WINAPI CreateNamedPipeW(LPCWSTR lpName, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD, DWORD,
                               DWORD defaultTimeout, LPSECURITY_ATTRIBUTES) {
  std::u16string_view name;
  bool local = false;
  if (!lpName || !SplitPipeName(View(lpName), name, local) || View(lpName).substr(0, 4) != u"\\\\.\\" || name.empty())
    return FailHandle(ERROR_INVALID_NAME);
  DWORD direction = openMode & PIPE_ACCESS_DUPLEX;
  if (!direction || maxInstances == 0 || maxInstances > PIPE_UNLIMITED_INSTANCES ||
      ((pipeMode & PIPE_READMODE_MESSAGE) && !(pipeMode & PIPE_TYPE_MESSAGE)))
    return FailHandle(ERROR_INVALID_PARAMETER);
  auto *s = new PipeServer();
  s->key = PipeKey(name);
  s->canRead = (direction & PIPE_ACCESS_INBOUND) != 0;
  s->canWrite = (direction & PIPE_ACCESS_OUTBOUND) != 0;
  s->timeout = defaultTimeout ? defaultTimeout : 50;
  if (openMode & FILE_FLAG_FIRST_PIPE_INSTANCE) {
    // Only the pipe's first instance: with any instance of the name already
    // there (another's, whatever its slot), access is denied.
    s->slot = BindMark(AddressOf(s->key, 'S', 0));
    s->instance = 0;
    bool taken = s->slot < 0;
    for (DWORD i = 1; !taken && i < PIPE_UNLIMITED_INSTANCES; ++i) taken = Bound(AddressOf(s->key, 'S', i));
    if (taken) {
      s->OnLastClose();
      delete s;
      return FailHandle(ERROR_ACCESS_DENIED);
    }
  }
  for (DWORD i = 0; i < maxInstances && s->slot < 0; ++i) {
    s->slot = BindMark(AddressOf(s->key, 'S', i));
    s->instance = i;
  }
  if (s->slot < 0) {
    delete s;
    return FailHandle(ERROR_PIPE_BUSY);
  }
  if (!s->Listen()) {
    s->OnLastClose();
    delete s;
    return FailHandle(ERROR_PIPE_BUSY);
  }
  {
    std::lock_guard<std::mutex> g(ServersLock());
    Servers()[{s->key, s->instance}] = s;
  }
  SetLastError(NO_ERROR);
  return MakeHandle(s);
}

BOOL WINAPI ConnectNamedPipe(HANDLE h, LPOVERLAPPED ov) {
  auto *s = FromHandleAs<PipeServer>(h);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> g(s->m);
    if (s->pending) {
      SetLastError(ERROR_PIPE_LISTENING);
      return FALSE;
    }
    if (s->TakeLocked()) { // the client came first
      if (ov) CompleteOverlapped(ov, 0, 0);
      SetLastError(ERROR_PIPE_CONNECTED);
      return FALSE;
    }
    if (ov) {
      ov->Internal = STATUS_PENDING;
      ov->InternalHigh = 0;
      if (ov->hEvent) ResetEvent(ov->hEvent);
      s->pending = ov;
    }
  }
  if (ov) {
    if (s->watcher.joinable()) s->StopWatcher(0);
    {
      std::lock_guard<std::mutex> g(s->m);
      s->pending = ov;
    }
    s->StartWatcher();
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  // Without OVERLAPPED the call waits for a client.
  for (;;) {
    {
      std::lock_guard<std::mutex> g(s->m);
      if (s->TakeLocked()) break;
    }
    pollfd fd{s->listener, POLLIN, 0};
    BlockedScope blocked;
    poll(&fd, 1, -1);
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL WINAPI DisconnectNamedPipe(HANDLE h) {
  auto *s = FromHandleAs<PipeServer>(h);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->Disconnect();
  return TRUE;
}

BOOL WINAPI WaitNamedPipeW(LPCWSTR lpName, DWORD timeout) {
  std::u16string_view name;
  bool local = false;
  if (!lpName || !SplitPipeName(View(lpName), name, local)) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  if (!local) {
    SetLastError(ERROR_BAD_NETPATH);
    return FALSE;
  }
  std::string key = PipeKey(name);
  DWORD index = 0, error = 0;
  if (FreeInstance(key, index, error)) return TRUE;
  if (error == ERROR_FILE_NOT_FOUND) {
    SetLastError(error);
    return FALSE;
  }
  if (timeout == NMPWAIT_USE_DEFAULT_WAIT) {
    timeout = 50;
    std::lock_guard<std::mutex> g(ServersLock());
    auto it = Servers().lower_bound({key, 0});
    if (it != Servers().end() && it->first.first == key) timeout = it->second->timeout;
  }
  ULONGLONG end = timeout == NMPWAIT_WAIT_FOREVER ? ~0ULL : ClockTickMs() + timeout;
  for (;;) {
    if (FreeInstance(key, index, error)) return TRUE;
    if (error == ERROR_FILE_NOT_FOUND || ClockTickMs() >= end) break;
    WaitFor(nullptr, 0, false, DWORD(std::min<ULONGLONG>(50, end - ClockTickMs())));
  }
  SetLastError(error == ERROR_FILE_NOT_FOUND ? error : ERROR_SEM_TIMEOUT);
  return FALSE;
}

} // extern "C"
