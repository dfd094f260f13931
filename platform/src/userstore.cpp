// Private per-user and machine stores of the security areas: folders of mode
// 0700 and files of mode 0600, written atomically.
#include "paths.h"
#include "security.h"
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

bool PrivateFolder(const std::u16string &windowsPath, std::string &host) {
  ResolvedPath r;
  DWORD error = 0;
  if (!ResolvePath(windowsPath, r, error)) {
    SetLastError(error);
    return false;
  }
  // The last folder private (0700): one found with looser modes is tightened
  // where its modes can change, and used as it is where they cannot (a
  // read-only mount, a file system without Unix modes).
  error = MakeRootFolders(r.host, 0755, 0700, [](int fd, bool, bool last) {
    struct stat st;
    if (!last) return 0;
    if (fstat(fd, &st) != 0) return errno;
    if (!(st.st_mode & 077) || fchmod(fd, 0700) == 0 || errno == EPERM || errno == EROFS || errno == ENOTSUP) return 0;
    return errno;
  });
  if (error) {
    SetLastError(error);
    return false;
  }
  host = r.host;
  return true;
}

bool PrivateUserFolder(const std::u16string &below, std::string &host) {
  PlatIdentity id;
  PlatGetIdentity(&id);
  std::u16string user = FromUtf8(id.userName ? id.userName : "");
  if (user.empty() || user.find_first_of(u"\\/:*?\"<>|") != std::u16string::npos || user == u"." || user == u"..") {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return PrivateFolder(u"C:\\Users\\" + user + u"\\" + below, host);
}

bool ReadWholeFile(const std::string &host, Bytes &out) {
  UniqueFd file(open(host.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = file.get();
  if (fd < 0) return false;
  out.clear();
  BYTE buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  return n == 0;
}

bool WritePrivateFile(const std::string &host, const Bytes &data, bool exclusive) {
  static std::atomic<unsigned> counter{0};
  std::string tmp = host + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  fchmod(fd, 0600);
  const int written = WriteWhole(fd, data.data(), data.size());
  if (written) errno = written;
  bool ok = !written && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok) {
    if (exclusive) {
      ok = link(tmp.c_str(), host.c_str()) == 0;
    } else {
      ok = rename(tmp.c_str(), host.c_str()) == 0;
      if (ok) return true;
    }
  }
  int saved = errno;
  unlink(tmp.c_str());
  errno = saved;
  return ok;
}

} // namespace plat
