#include "root_owner.h"

#include <cerrno>
#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qxinstall {

std::string HostUserText(uid_t uid) {
  const std::string number = "uid " + std::to_string(uid);
  std::vector<char> buffer(16384);
  passwd entry{}, *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name ||
      !*found->pw_name)
    return number;
  return std::string("user ") + found->pw_name + " (" + number + ")";
}

bool CallerMayUse(const char *program, const char *what, const std::filesystem::path &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return true; // absent, or out of reach: the run's own steps say so
  // A link of the caller's own that leads to another user's folder is refused too.
  struct stat target;
  if (st.st_uid == geteuid() && S_ISLNK(st.st_mode) && stat(path.c_str(), &target) == 0) st = target;
  if (st.st_uid == geteuid()) return true;
  const std::string owner = HostUserText(st.st_uid);
  std::fprintf(stderr, "%s: %s %s belongs to %s; only its owner can use it\n", program, what, path.c_str(),
               owner.c_str());
  return false;
}

bool CallerMayUseRoot(const char *program, const std::filesystem::path &root) {
  return CallerMayUse(program, "the machine root", root);
}

} // namespace qxinstall
