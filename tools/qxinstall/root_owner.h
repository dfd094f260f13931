// A machine root belongs to the host user who owns its folder (the
// effective uid): the programs that make, fill or replace one refuse
// another user's, root's runs on an ordinary user's root included, before
// they change anything. They judge a root by the platform's own rule
// (PlatOpenRootFolder): a link at its name is taken only when the link and
// the folder it leads to are both the caller's.
#pragma once
#include <filesystem>
#include <string>
#include <sys/types.h>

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
// way that is not a link of the caller's).
bool CallerMayUse(const char *program, const char *what, const std::filesystem::path &path);

// True when nobody but root and the caller can rename in the folders above
// root (PlatCheckFoldersAbove); false, after one line on stderr
//   "<program>: the machine root ROOT is below FOLDER (owner OWNER, mode
//   MODE[, ACL entry ENTRY]), where users other than you and root may rename
//   what it holds; move the root with --root DIR ..., or make that folder so
//   (...)"
// (ENTRY, as getfacl writes it, when an entry of the folder's access ACL is
// why), or "<program>: cannot check the folders above the machine root ROOT
// (error ...)" when they cannot be told (a loop of links).
bool FoldersAboveKept(const char *program, const std::filesystem::path &root);

// FoldersAboveKept, making the missing folders above root (0755 whatever
// the umask) one by one in folders checked (PlatMakeFoldersAbove).
bool MakeFoldersAbove(const char *program, const std::filesystem::path &root);

// CallerMayUse for the machine root itself (which only looks, so that
// another user's root is named as hers), then FoldersAboveKept.
bool CallerMayUseRoot(const char *program, const std::filesystem::path &root);

// The machine root's path as the platform takes it (PlatSetMachineRoot):
// absolute, "." and ".." taken by name, no slash at the end.
std::filesystem::path RootPath(const std::string &given);

// Where a link at root's name leads (its target's target, and so on,
// absolute, the folders that exist taken as the host takes them), or root
// when it is no link. It looks at no owner: for a name CallerMayUseRoot
// has let be.
std::filesystem::path WhereLinksLead(const std::filesystem::path &root);

// Makes the machine root, private to the caller (0700, its missing parents
// 0755), or takes the folder of hers already there; false, after one
// line on stderr saying why (another user's, as CallerMayUse says it, not a
// folder, or the host's error), with nothing made at or through what stands
// at its name.
bool MakeRoot(const char *program, const std::filesystem::path &root);

// A folder a run may install into: none yet, an empty folder, or one that
// holds a machine root (a Windows folder).
bool IsEmptyOrMachineRoot(const std::filesystem::path &root);

} // namespace qxinstall
