#include "root_owner.h"

#include "install.h"
#include "platform_control.h"
#include "winapi.h"

#include <climits>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qxinstall {

namespace {

// `path` as the owner line names it: where the caller's own link (or chain
// of links) at that name leads, the first thing on the way that is not a
// link of hers, then the link; else the path itself.
std::string OwnedPathText(const std::filesystem::path &path) {
  namespace fs = std::filesystem;
  fs::path at = path;
  struct stat st;
  for (int links = 0; links < 40 && lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid == geteuid();
       ++links) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) break;
    at = (target.is_absolute() ? target : at.parent_path() / target).lexically_normal();
  }
  if (at == path) return path.string();
  return at.string() + " (where your link " + path.string() + " leads)";
}

// True unless `error` and `owner` from PlatOpenRootFolder say another
// user's; false after the line naming her.
bool NotAnotherUsers(const char *program, const char *what, const std::filesystem::path &path, DWORD error,
                     DWORD owner) {
  if (error != ERROR_ACCESS_DENIED || owner == geteuid()) return true;
  const std::string text = HostUserText(uid_t(owner)), named = OwnedPathText(path);
  std::fprintf(stderr, "%s: %s %s belongs to %s; only its owner can use it; give a folder of your own with --root DIR\n",
               program, what, named.c_str(), text.c_str());
  return false;
}

// ", ACL entry ENTRY" as getfacl writes the entry, the user or group named
// where the host knows it; empty for none.
std::string AclEntryText(const PlatAclEntry &entry) {
  if (!entry.tag) return {};
  std::string who;
  if (entry.tag == PLAT_ACL_USER) {
    std::vector<char> buffer(16384);
    passwd user{}, *found = nullptr;
    who = getpwuid_r(uid_t(entry.id), &user, buffer.data(), buffer.size(), &found) == 0 && found
              ? found->pw_name
              : std::to_string(entry.id);
  } else if (entry.tag == PLAT_ACL_GROUP) {
    std::vector<char> buffer(65536);
    group g{}, *found = nullptr;
    who = getgrgid_r(gid_t(entry.id), &g, buffer.data(), buffer.size(), &found) == 0 && found
              ? found->gr_name
              : std::to_string(entry.id);
  }
  const char rights[] = {entry.rights & 4 ? 'r' : '-', entry.rights & 2 ? 'w' : '-', entry.rights & 1 ? 'x' : '-', 0};
  return std::string(", ACL entry ") + (entry.tag == PLAT_ACL_USER ? "user:" : "group:") + who + ":" + rights;
}

} // namespace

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
  DWORD owner = 0;
  const DWORD error = PlatOpenRootFolder(path.c_str(), FALSE, &owner);
  // Absent, a file of the caller's or out of reach: the run's own steps say so.
  return NotAnotherUsers(program, what, path, error, owner);
}

namespace {

// False, after the line naming the root whose way runs through a loop of
// links (or more links than the host follows).
bool LinkLoop(const char *program, const std::filesystem::path &root) {
  std::fprintf(stderr,
               "%s: the machine root %s is reached through a loop of links (or more than 40 links); give a folder "
               "of your own with --root DIR\n",
               program, root.c_str());
  return false;
}

// True when PlatCheckFoldersAbove or PlatMakeFoldersAbove let the root be;
// false after the line saying why.
bool FoldersAboveAnswer(const char *program, const std::filesystem::path &root, bool make) {
  char folder[PATH_MAX] = "";
  DWORD owner = 0, mode = 0;
  PlatAclEntry entry{};
  const DWORD error = (make ? PlatMakeFoldersAbove : PlatCheckFoldersAbove)(root.c_str(), folder, sizeof folder,
                                                                          &owner, &mode, &entry);
  if (error == ERROR_SUCCESS) return true;
  if (error == ERROR_CANT_RESOLVE_FILENAME) return LinkLoop(program, root);
  if (error != ERROR_ACCESS_DENIED || !*folder) {
    std::fprintf(stderr, "%s: cannot %s the folders above the machine root %s (%s)\n", program,
                 make ? "make" : "check", root.c_str(), ErrorText(error).c_str());
    return false;
  }
  const std::string text = HostUserText(uid_t(owner)), acl = AclEntryText(entry);
  std::fprintf(stderr,
               "%s: the machine root %s is below %s (owner %s, mode %04o%s), where users other than you and root may "
               "rename what it holds; move the root with --root DIR below folders only you and root can change, or "
               "make that folder so (owned by you or root, no write for group or others, none for other users in its "
               "ACL)\n",
               program, root.c_str(), folder, text.c_str(), unsigned(mode), acl.c_str());
  return false;
}

} // namespace

bool FoldersAboveKept(const char *program, const std::filesystem::path &root) {
  return FoldersAboveAnswer(program, root, false);
}

bool MakeFoldersAbove(const char *program, const std::filesystem::path &root) {
  return FoldersAboveAnswer(program, root, true);
}

bool CallerMayUseRoot(const char *program, const std::filesystem::path &root) {
  return CallerMayUse(program, "the machine root", root) && FoldersAboveKept(program, root);
}

std::filesystem::path RootPath(const std::string &given) {
  std::filesystem::path root = std::filesystem::absolute(given).lexically_normal();
  if (!root.has_filename()) root = root.parent_path();
  return root;
}

std::filesystem::path WhereLinksLead(const std::filesystem::path &root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path at = root;
  for (int links = 0; links < 40 && fs::is_symlink(at, ec); ++links) {
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) return root;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  if (at == root) return root;
  const fs::path real = fs::weakly_canonical(at, ec);
  return ec ? at.lexically_normal() : real;
}

bool MakeRoot(const char *program, const std::filesystem::path &root) {
  DWORD owner = 0;
  const DWORD error = PlatOpenRootFolder(root.c_str(), TRUE, &owner);
  if (!error) return true;
  if (!NotAnotherUsers(program, "the machine root", root, error, owner)) return false;
  if (error == ERROR_CANT_RESOLVE_FILENAME) return LinkLoop(program, root);
  if (error == ERROR_DIRECTORY)
    std::fprintf(stderr, "%s: %s is not a folder; give an empty or new folder\n", program, root.c_str());
  else
    std::fprintf(stderr, "%s: cannot make the machine root %s (%s)\n", program, root.c_str(), ErrorText(error).c_str());
  return false;
}

bool IsEmptyOrMachineRoot(const std::filesystem::path &root) {
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return true;
  return std::filesystem::is_directory(root, ec) &&
         (std::filesystem::is_empty(root, ec) || std::filesystem::is_directory(root / "Windows", ec));
}

} // namespace qxinstall
