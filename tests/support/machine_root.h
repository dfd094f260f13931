// Test fixture that gives every test a fresh machine root and default settings.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "winapi.h"
#include "platform_control.h"

namespace qxtest {

// Makes an empty machine root with the standard folders; removes it at the end
// unless QX_KEEP_ROOT is set. Clock is virtual, all settings at default.
class MachineRoot {
public:
  // A new root in the folder given, by default the temporary folder.
  explicit MachineRoot(const std::string &folder = "");
  ~MachineRoot();
  const std::string &path() const { return path_; }
  // Host path of a file given relative to the root ("Windows/System32/x").
  std::string host(const std::string &relative) const { return path_ + "/" + relative; }
  // Writes a file below the root; a file or folder it makes is writable by
  // its owner only (0644, folders 0755), whatever the umask.
  void writeFile(const std::string &relative, const std::string &bytes) const;
  std::string readFile(const std::string &relative) const;

private:
  std::string path_;
};

class MachineRootTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  MachineRoot &root() { return *root_; }

private:
  MachineRoot *root_ = nullptr;
};

// Copies a built module or data file to `to`, a host path inside the current
// root, as the system's installers place driver and system files
// (PlatPlaceSystemFile): writable by administrators and the system only,
// whatever the build's modes or the umask. A failure is a test failure.
void PlaceSystemFile(const std::string &from, const std::string &to);

// Build outputs.
std::string BuildDir();
std::string SourceDir();

} // namespace qxtest
