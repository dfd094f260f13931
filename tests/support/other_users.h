// Machine roots of one host user and runs of another's on them, for the
// tests of the programs that refuse another user's root. They need root to
// run as another user (qxtest::kNobody of child_processes.h).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "run_program.h"

namespace qxtest {

// Every entry under folder, the folder itself included, by its path
// relative to folder: type, owner, group, mode, size, modification and
// change times in nanoseconds and a link's target.
std::map<std::string, std::string> TreeState(const std::filesystem::path &folder);

// A small machine root of `owner`'s at root (Windows/WIN.INI, a job in
// PrinterOutput/), folders 0700 and files 0600, or, loosened, as a
// `chmod -R a+rwX` leaves them.
void MakeRootOf(const std::filesystem::path &root, uid_t owner, bool loosened = false);

// A root of one user's and a run of another's on it.
struct OtherUsersRoot {
  const char *name;
  uid_t owner, caller;
  const char *ownerText; // as the refusal names the owner
  bool loosened;
};
// Root on user 65534's root and 65534 on root's, each as made and loosened.
const std::vector<OtherUsersRoot> &OtherUsersRoots();

// For each case, a root of the case's owner at folder/root, in a folder
// anyone may write (mode 1777, as /tmp), and at folder/home/root, in a 0755
// folder of the owner's: run(case, root) must end with a non-zero status and
// the one line OwnerRefusal(program, ROOT, OWNER) on standard error, and leave folder as it was (no lock or leftover of the
// caller's beside the root either).
void ExpectOtherUsersRootsRefused(const std::filesystem::path &folder, const std::string &program,
                                  const std::function<ProgramRun(const OtherUsersRoot &, const std::string &root)> &run);

// The line of qxtestpage, qxinstall and demo.sh for a root (as `rootText`
// names it) that belongs to another user:
//   "<program>: the machine root ROOT belongs to OWNER; only its owner can use
//   it; give a folder of your own with --root DIR"
std::string OwnerRefusal(const std::string &program, const std::string &rootText, const std::string &ownerText);

// "user NAME (uid N)", or "uid N" for a uid the host has no name for.
std::string UserText(uid_t uid);
// The user's name, or the number for a uid the host has no name for.
std::string UserName(uid_t uid);
// Whether group `gid` holds no user but the caller and root: none other has
// it as primary group or is listed in it.
bool GroupHoldsOnlyCallerAndRoot(gid_t gid);

// A folder above a machine root, as a case of the rule that nobody but
// root and the caller may rename in such a folder.
struct FolderAboveCase {
  const char *name;
  mode_t mode; // as the folder's mode shows it (an ACL's mask in its group bits)
  uid_t owner; // kCaller: the test's own user
  gid_t group; // kCaller: the test's own group
  bool usable; // whether a root below it may be used
  // An access ACL entry for one more user (kAclUser) or group (kAclGroup) of
  // id `aclId` with rights `aclPerm` (4 read, 2 write, 1 search); 0: none.
  int aclTag = 0;
  unsigned aclId = 0, aclPerm = 0;
  // The rights of the owning group's own entry in that ACL; kAsMode: the
  // mode's group bits without write.
  unsigned groupPerm = kAsMode;
  // The ACL entry a refusal names, as getfacl writes it; empty: none.
  std::string aclEntry = "";
  // The group a refusal names when its users are why, as GroupText says it;
  // empty: none.
  std::string groupText = "";
  static constexpr unsigned kAsMode = 8;
};
// "group NAME, which holds USER": a group whose users let others write, and
// the first of them that is neither the caller nor root, as the refusals
// name it (those the group lists, then those whose primary group it is).
std::string GroupText(gid_t gid);
inline constexpr int kAclUser = 0x02, kAclGroup = 0x08;
inline constexpr uid_t kCaller = uid_t(-1);
// Folders that keep the root usable (1777, 0755, a 0775 folder of the
// caller's private group, a folder whose ACL lets another user read; for a
// test run as root, root's folder of a group holding user nobody whose ACL
// gives write to the caller alone) and folders that do not (the caller's
// 0777, one whose ACL lets user nobody or group nogroup write; for a test run
// as root, root's 2775 folder of the group of user nobody, one of that group
// whose ACL's owning-group entry writes, and another user's 0755), those this
// run can make:
// giving a folder away needs root, the private-group case a private group,
// and the ACL cases a file system that keeps ACLs.
std::vector<FolderAboveCase> FoldersAboveCases();
// Makes `folder` (missing) as the case says; its owner and group as numbers.
// With an ACL entry, the ACL holds the mode's rights, that entry, the owning
// group's entry of the case, and a mask of the mode's group bits.
void MakeFolderAbove(const std::filesystem::path &folder, const FolderAboveCase &c);
// Gives `path` an access ACL of the rights of `mode`, one entry of `tag`
// (kAclUser, kAclGroup) for `id` with `perm`, an owning group's entry of
// `groupPerm` (kAsMode: the mode's group bits without write), and a mask of
// the mode's group bits; false when the file system refuses it.
bool SetAccessAcl(const std::filesystem::path &path, mode_t mode, int tag, unsigned id, unsigned perm,
                  unsigned groupPerm = FolderAboveCase::kAsMode);
// Whether the file system of the temporary folder keeps ACLs.
bool AclsKept();
// The refusal line of qxtestpage, qxinstall and demo.sh for a root below
// `folder` of that owner and mode, refused for ACL entry `aclEntry` and the
// users of the group `groupText` names (GroupText) when given.
std::string FolderAboveRefusal(const std::string &program, const std::string &root, const std::string &folder,
                               const std::string &ownerText, mode_t mode, const std::string &aclEntry = "",
                               const std::string &groupText = "");
// For each case that is not usable, a folder of it at folder/above, and a
// root (not made yet) at folder/above/root: run(root) must end with status
// 1 and FolderAboveRefusal on standard error, and leave folder as it was.
void ExpectRootsBelowFoldersOthersRenameInRefused(const std::filesystem::path &folder, const std::string &program,
                                                  const std::function<ProgramRun(const std::string &root)> &run);

// The host user a test run as root gives things away to (user nobody,
// kNobody of child_processes.h).
uid_t AnotherHostUser();

// Entries under folder (the folder itself left out) that `uid` does not own.
std::vector<std::string> EntriesNotOwnedBy(const std::filesystem::path &folder, uid_t uid);

// A child of host user kNobody (a test run as root), working until the
// object goes: `setUp` runs first as that user and answers whether the
// child can work (started() tells); `work(stop)` then runs until it
// returns, which it does once the descriptor `stop` becomes readable.
class OtherUserChild {
public:
  OtherUserChild(const std::function<bool()> &setUp, const std::function<void(int stop)> &work);
  ~OtherUserChild();
  OtherUserChild(const OtherUserChild &) = delete;
  OtherUserChild &operator=(const OtherUserChild &) = delete;
  bool started() const { return started_; }

private:
  pid_t pid_ = -1;
  int stop_ = -1;
  bool started_ = false;
};

// A child of host user kNobody that watches `folder` with inotify for
// `events` (IN_CREATE, IN_MOVED_TO ...) and calls `seen(name, mask)` for each
// event that names an entry, the moment it comes, until the object goes;
// `setUp` runs first as that user and answers whether the child can work.
class EntryWatcher {
public:
  EntryWatcher(const std::filesystem::path &folder, uint32_t events, const std::function<bool()> &setUp,
               const std::function<void(const char *name, uint32_t mask)> &seen);
  // Whether the child is watching.
  bool watching() const { return child_.started(); }

private:
  int watch_ = -1; // the child's
  OtherUserChild child_;
};

// A child of host user kNobody that watches `folder` with inotify and makes
// a folder `Windows` (mode 0777) inside each new entry named `name` the
// moment it appears, as another user lying in wait for a machine root
// would, until the object goes.
class WindowsPlanter {
public:
  WindowsPlanter(const std::filesystem::path &folder, const std::string &name);
  // Whether the child is watching.
  bool watching() const { return watcher_.watching(); }

private:
  EntryWatcher watcher_;
};

// A child of host user kNobody that keeps putting links to `target` at
// `names` in `folder` (every millisecond, where nothing is) until the
// object goes; planting() says whether its first round did.
class LinkPlanter {
public:
  LinkPlanter(const std::filesystem::path &folder, const std::vector<std::string> &names,
              const std::filesystem::path &target);
  bool planting() const { return child_.started(); }

private:
  OtherUserChild child_;
};

// A program run that made a machine root at `root` where another user lay
// in wait: it either ended well with every entry of the root the caller's,
// or was refused with status 1 and one line on stderr.
void ExpectRootWholeOrRefused(const ProgramRun &run, const std::filesystem::path &root);

} // namespace qxtest
