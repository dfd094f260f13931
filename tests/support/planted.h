// Modules planted under the names of real ones in the folders a user can
// write that the standard search order reaches for a bare name: tests show
// that the system never loads them.
#pragma once
#include <string>

#include "machine_root.h"

namespace qxtest {

// The current folder and a folder on PATH, both writable by any user.
inline constexpr char kUserCurrentFolder[] = "Users/Public/Downloads";
inline constexpr char kUserPathFolder[] = "Users/Public/Tools";

// Makes both folders, the first the current folder, the second the last on
// PATH.
void UseUserSearchFolders(const MachineRoot &root);
// The host file of the planted module.
std::string PlantedModuleFile();
// Places the planted module at a path below the root ("Users/Public/x.dll").
void PlantModule(const MachineRoot &root, const std::string &relative);
// The Windows paths of the planted copies loaded so far, a line each. Each
// call first shows that the recorder works: a copy it loads on purpose by
// its full path must be logged (a test failure otherwise), and that line is
// taken out again.
std::string PlantedLoads(const MachineRoot &root);

} // namespace qxtest
