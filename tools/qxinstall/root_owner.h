// A machine root belongs to the host user who owns its folder (the
// effective uid): the programs that make, fill or replace one refuse
// another user's, root's runs on an ordinary user's root included, before
// they change anything.
#pragma once
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace qxinstall {

// "user NAME (uid N)", or "uid N" for a uid the host has no name for.
std::string HostUserText(uid_t uid);

// True when path is absent or the effective user's (and so is what it leads
// to, for a link); false, after one line on stderr
//   "<program>: <what> <path> belongs to user NAME (uid N); only its owner can use it"
// when another user owns it.
bool CallerMayUse(const char *program, const char *what, const std::filesystem::path &path);

// CallerMayUse for the machine root itself.
bool CallerMayUseRoot(const char *program, const std::filesystem::path &root);

} // namespace qxinstall
