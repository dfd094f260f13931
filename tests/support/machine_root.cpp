#include "machine_root.h"
#include "platform_ui.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qxtest {

MachineRoot::MachineRoot(const std::string &folder) {
  std::string tmpl = ((folder.empty() ? fs::temp_directory_path() : fs::path(folder)) / "qxroot-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  for (const char *dir : {"Windows/System32/spool/drivers/x64/3", "Windows/Temp", "ProgramData",
                          "Program Files", "Users"})
    fs::create_directories(fs::path(path_) / dir);
  PlatResetState();
  PlatSetMachineRoot(path_.c_str());
  PlatUseVirtualClock(TRUE);
}

MachineRoot::~MachineRoot() {
  PlatResetState();
  if (!std::getenv("QX_KEEP_ROOT")) {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
}

void MachineRoot::writeFile(const std::string &relative, const std::string &bytes) const {
  fs::path p = fs::path(path_) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string MachineRoot::readFile(const std::string &relative) const {
  std::ifstream in(fs::path(path_) / relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void MachineRootTest::SetUp() { root_ = new MachineRoot(); }
void MachineRootTest::TearDown() {
  // Modal dialogs nobody answered and script steps nobody used fail the test.
  for (const std::string &f : platui::TakeFailures()) ADD_FAILURE() << "user interface: " << f;
  if (size_t n = platui::PendingSteps()) ADD_FAILURE() << "user interface: " << n << " script step(s) left unused";
  delete root_;
  root_ = nullptr;
}

std::string BuildDir() { return QX_BUILD_DIR; }
std::string SourceDir() { return QX_SOURCE_DIR; }

} // namespace qxtest
