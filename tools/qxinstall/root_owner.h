// A machine root belongs to the host user who owns its folder (the
// effective uid): the programs that make, fill or replace one refuse
// another user's, root's runs on an ordinary user's root included, before
// they change anything. They judge a root by the platform's own walk
// (PlatJudgeRootFolder), once, and then act where that walk found it: a
// root reached through links is used by the path of real folders the walk
// judged, never through the links again.
#pragma once
#include <filesystem>
#include <string>
#include <sys/types.h>

#include "platform_control.h"

namespace qxinstall {

// "user NAME (uid N)", or "uid N" for a uid the host has no name for.
std::string HostUserText(uid_t uid);

// True when path is absent or not another user's: a folder of the caller's,
// her link to one, or anything else of hers, which the caller's later steps
// judge; false, after one line on stderr
//   "<program>: <what> <path> belongs to user NAME (uid N); only its owner
//   can use it; give a folder of your own with --root DIR"
// for another user's folder or link, or a link of the caller's to another
// user's folder or through another user's link (<path> then written
// "TARGET (where your link <path> leads)", TARGET the first thing on the
// way that is neither a link of the caller's nor root's).
bool CallerMayUse(const char *program, const char *what, const std::filesystem::path &path);

// The machine root named `root` judged in one look (PlatJudgeRootFolder):
// true, with where it is (or is to be made) in `place`, by the path of real
// folders the platform judged, when it is absent, a folder of the caller's
// or a file of hers (the caller's later steps say so); false after one line
// on stderr: the owner's line of CallerMayUse for another user's root or a
// link of hers at its name or in its chain, named before the folders above;
// for a folder above (or a link on the way) others may rename in
//   "<program>: the machine root ROOT is below FOLDER (owner OWNER, mode
//   MODE[, ACL entry ENTRY][, group GROUP, which holds USER]), where users
//   other than you and root may rename what it holds; move the root with
//   --root DIR ..., and use a checkout only you can change (the root runs
//   its code), or make that folder so (...)"
// (ENTRY, as getfacl writes it, when an entry of the folder's access ACL is
// why; GROUP and one of its users other than the caller and root when the
// group's users are); for a loop of links
//   "<program>: the machine root ROOT is reached through a loop of links (or
//   more than 40 links); give a folder of your own with --root DIR"
// and for a file where a folder on the way must be
//   "<program>: the machine root ROOT cannot be made: FILE is in the way, a
//   file where a folder must be; give another folder with --root DIR"
bool JudgeRoot(const char *program, const std::filesystem::path &root, std::filesystem::path &place);

// Makes the missing folders above root (0755 whatever the umask) one by one
// in folders judged (PLAT_ROOT_MAKE_ABOVE); false after JudgeRoot's line for
// a folder above, or one saying why they cannot be made.
bool MakeFoldersAbove(const char *program, const std::filesystem::path &root);

// The machine root's path as the platform takes it (PlatSetMachineRoot):
// absolute, "." and ".." taken by name, no slash at the end.
std::filesystem::path RootPath(const std::string &given);

// Makes the machine root, private to the caller (0700, its missing parents
// 0755), or takes the folder of hers already there (PLAT_ROOT_MAKE); false,
// after one line on stderr saying why (JudgeRoot's lines, not a folder, or
// the host's error), with nothing made at or through what stands at its
// name.
bool MakeRoot(const char *program, const std::filesystem::path &root);

// A folder a run may install into: none yet, an empty folder, or one that
// holds a machine root (a Windows folder).
bool IsEmptyOrMachineRoot(const std::filesystem::path &root);

// What the platform's walk refused, as the lines above name it:
//   "PATH (owner OWNER, mode MODE[, ACL entry ENTRY][, group GROUP, which
//   holds USER])"
std::string RefusedFolderText(const PlatFolderJudgement &judgement);

// What the platform's walk found where a folder on the way must be
// (`fileInTheWay`): "PATH is in the way, a file where a folder must be".
std::string FileInTheWayText(const PlatFolderJudgement &judgement);

// Renames `from` (in the folder `fromDir` holds, or AT_FDCWD) to the name
// `to` (in `toDir`) only while nothing stands there: what someone else put
// there meanwhile is never replaced. 0, or the errno (EEXIST for a name
// taken). On a file system or kernel that cannot refuse to replace (no
// RENAME_NOREPLACE; the C library answers EINVAL for a kernel without the
// call), the name is looked at first. `refused`, when given, tells an EPERM
// of the no-replace rename itself (a host's filter), which is not got round.
int RenameToFreeName(int fromDir, const char *from, int toDir, const char *to, bool *refused = nullptr);

} // namespace qxinstall
