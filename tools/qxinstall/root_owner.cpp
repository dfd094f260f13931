#include "root_owner.h"

#include "install.h"
#include "winapi.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qxinstall {

namespace {

// A name of the host's user or group database: the user's (or group's)
// name, or the number where the host has none.
std::string IdName(bool group, unsigned id) {
  std::vector<char> buffer(65536);
  if (group) {
    struct group entry{}, *found = nullptr;
    if (getgrgid_r(gid_t(id), &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_name;
  } else {
    passwd entry{}, *found = nullptr;
    if (getpwuid_r(uid_t(id), &entry, buffer.data(), buffer.size(), &found) == 0 && found) return entry.pw_name;
  }
  return std::to_string(id);
}

// The owner's line for another user's root (or link) the platform named.
bool OwnerRefused(const char *program, const char *what, const std::filesystem::path &path,
                  const PlatFolderJudgement &judgement) {
  const std::string text = HostUserText(uid_t(judgement.ownerUid));
  std::string named = path.string();
  if (judgement.throughLink && named != judgement.path)
    named = std::string(judgement.path) + " (where your link " + named + " leads)";
  std::fprintf(stderr, "%s: %s %s belongs to %s; only its owner can use it; give a folder of your own with --root DIR\n",
               program, what, named.c_str(), text.c_str());
  return false;
}

// The line for a root whose way runs through a loop of links (or more links
// than the host follows).
bool LinkLoop(const char *program, const std::filesystem::path &root) {
  std::fprintf(stderr,
               "%s: the machine root %s is reached through a loop of links (or more than 40 links); give a folder "
               "of your own with --root DIR\n",
               program, root.c_str());
  return false;
}

// The line for a root below a folder (or a link on the way) others may
// rename in. Its way on is demo.sh's too (root_remedy in
// tools/folder-rule.sh): --root DIR keeps the root private, but what the
// root runs comes from the checkout, so that must be one only the caller
// can change as well.
bool FolderRefused(const char *program, const std::filesystem::path &root, const PlatFolderJudgement &judgement) {
  const std::string refused = RefusedFolderText(judgement);
  std::fprintf(stderr,
               "%s: the machine root %s is below %s, where users other than you and root may rename what it holds; "
               "move the root with --root DIR below folders only you and root can change, and use a checkout only "
               "you can change (the root runs its code), or make that folder so (owned by you or root, no write for "
               "group or others, none for other users in its ACL)\n",
               program, root.c_str(), refused.c_str());
  return false;
}

// False, after the line saying why, unless `error` lets the run go on.
// `verb` says what the run was doing for an error of the host's.
bool Answer(const char *program, const std::filesystem::path &root, DWORD error, const PlatFolderJudgement &judgement,
            const char *verb) {
  if (error == ERROR_ACCESS_DENIED && judgement.theirs)
    return OwnerRefused(program, "the machine root", root, judgement);
  if (error == ERROR_ACCESS_DENIED && *judgement.path) return FolderRefused(program, root, judgement);
  if (error == ERROR_CANT_RESOLVE_FILENAME) return LinkLoop(program, root);
  if (error == ERROR_PATH_NOT_FOUND && judgement.fileInTheWay) {
    std::fprintf(stderr, "%s: the machine root %s cannot be made: %s; give another folder with --root DIR\n", program,
                 root.c_str(), FileInTheWayText(judgement).c_str());
    return false;
  }
  std::fprintf(stderr, "%s: cannot %s the machine root %s (%s)\n", program, verb, root.c_str(),
               ErrorText(error).c_str());
  return false;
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

std::string RefusedFolderText(const PlatFolderJudgement &judgement) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", unsigned(judgement.mode));
  std::string text =
      std::string(judgement.path) + " (owner " + HostUserText(uid_t(judgement.ownerUid)) + ", mode " + mode;
  const PlatAclEntry &entry = judgement.aclEntry;
  if (entry.tag) {
    const char rights[] = {entry.rights & 4 ? 'r' : '-', entry.rights & 2 ? 'w' : '-', entry.rights & 1 ? 'x' : '-', 0};
    const std::string who = entry.tag == PLAT_ACL_USER    ? IdName(false, entry.id)
                            : entry.tag == PLAT_ACL_GROUP ? IdName(true, entry.id)
                                                          : "";
    text += std::string(", ACL entry ") + (entry.tag == PLAT_ACL_USER ? "user:" : "group:") + who + ":" + rights;
  }
  if (judgement.byGroup) {
    text += ", group " + IdName(true, judgement.groupId);
    if (!judgement.groupKnown) text += ", which the host does not know";
    else if (*judgement.groupUser) text += std::string(", which holds ") + judgement.groupUser;
    else text += ", which may hold other users";
  }
  return text + ")";
}

std::string FileInTheWayText(const PlatFolderJudgement &judgement) {
  return std::string(judgement.path) + " is in the way, a file where a folder must be";
}

int RenameToFreeName(int fromDir, const char *from, int toDir, const char *to, bool *refused) {
  if (refused) *refused = false;
  if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
  // EPERM from the no-replace rename itself is a host's filter refusing it.
  if (errno == EPERM && refused) *refused = true;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st;
  if (fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return renameat(fromDir, from, toDir, to) == 0 ? 0 : errno;
}

bool CallerMayUse(const char *program, const char *what, const std::filesystem::path &path) {
  PlatFolderJudgement judgement;
  const DWORD error = PlatJudgeRootFolder(path.c_str(), PLAT_ROOT_LOOK, &judgement);
  // Absent, a file of the caller's or out of reach: the run's own steps say so.
  if (error != ERROR_ACCESS_DENIED || !judgement.theirs) return true;
  return OwnerRefused(program, what, path, judgement);
}

bool JudgeRoot(const char *program, const std::filesystem::path &root, std::filesystem::path &place) {
  PlatFolderJudgement judgement;
  const DWORD error = PlatJudgeRootFolder(root.c_str(), PLAT_ROOT_LOOK, &judgement);
  if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND ||
      (error == ERROR_PATH_NOT_FOUND && !judgement.fileInTheWay) || error == ERROR_DIRECTORY) {
    place = judgement.path;
    return true;
  }
  return Answer(program, root, error, judgement, "check");
}

bool MakeFoldersAbove(const char *program, const std::filesystem::path &root) {
  PlatFolderJudgement judgement;
  const DWORD error = PlatJudgeRootFolder(root.c_str(), PLAT_ROOT_MAKE_ABOVE, &judgement);
  return error == ERROR_SUCCESS || Answer(program, root, error, judgement, "make the folders above");
}

std::filesystem::path RootPath(const std::string &given) {
  std::filesystem::path root = std::filesystem::absolute(given).lexically_normal();
  if (!root.has_filename()) root = root.parent_path();
  return root;
}

bool MakeRoot(const char *program, const std::filesystem::path &root) {
  PlatFolderJudgement judgement;
  const DWORD error = PlatJudgeRootFolder(root.c_str(), PLAT_ROOT_MAKE, &judgement);
  if (!error) return true;
  if (error == ERROR_DIRECTORY) {
    std::fprintf(stderr, "%s: %s is not a folder; give an empty or new folder\n", program, root.c_str());
    return false;
  }
  return Answer(program, root, error, judgement, "make");
}

bool IsEmptyOrMachineRoot(const std::filesystem::path &root) {
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return true;
  return std::filesystem::is_directory(root, ec) &&
         (std::filesystem::is_empty(root, ec) || std::filesystem::is_directory(root / "Windows", ec));
}

} // namespace qxinstall
