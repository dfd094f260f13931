/*
 * Builds a throwaway folder tree that stands for drive C: and points the platform layer at it for
 * the length of a test. The constructor resets the platform's state before it sets the new root,
 * then makes the standard folders through the platform's own calls; the destructor resets the
 * state again before the tree goes. MachineRootTest holds one such root from SetUp to TearDown,
 * and PlaceSystemFile works on whichever root is current.
 */
#include "machine_root.h"
#include "platform_ui.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace qxtest {

MachineRoot::MachineRoot(const std::string &folder) {
  std::string tmpl = ((folder.empty() ? fs::temp_directory_path() : fs::path(folder)) / "qxroot-XXXXXX").string();
  // mkdtemp writes the unique name over the X's in place, so path_ is taken only after it.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  PlatResetState();
  PlatSetMachineRoot(path_.c_str());
  for (const WCHAR *dir : {TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3"), TEXT("C:\\Windows\\Temp"),
                           TEXT("C:\\ProgramData"), TEXT("C:\\Program Files"), TEXT("C:\\Users")})
    if (!PlatMakeSystemFolder(dir)) throw std::runtime_error("cannot make the root's folders");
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
  // What it makes is the same under any umask: the root describes a file's
  // security from its mode, so a group write bit would let users write it.
  std::vector<fs::path> made;
  // Collected before create_directories, as afterwards new and old folders look alike; those
  // already there keep their modes.
  for (fs::path d = p.parent_path(); !fs::exists(d); d = d.parent_path()) made.push_back(d);
  const bool isNew = !fs::exists(p);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  for (const fs::path &d : made) fs::permissions(d, fs::perms(0755));
  if (isNew) fs::permissions(p, fs::perms(0644));
}

// A missing file reads as empty text, just like an empty one.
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

void PlaceSystemFile(const std::string &from, const std::string &to) {
  const std::string root = PlatGetMachineRoot(), host = fs::path(to).lexically_normal().string();
  // The added slash keeps /tmp/qxroot-ab1 from passing as inside /tmp/qxroot-ab, and the
  // normalising above has already resolved any ".." in the path.
  ASSERT_EQ(host.rfind(root + "/", 0), 0u) << host << " is not inside the machine root " << root;
  std::basic_string<WCHAR> windows = TEXT("C:");
  // The remainder keeps its leading slash, so /Windows/x.dll below the root becomes
  // C:\Windows\x.dll.
  for (char c : host.substr(root.size())) windows += c == '/' ? WCHAR('\\') : WCHAR(static_cast<unsigned char>(c));
  EXPECT_TRUE(PlatPlaceSystemFile(from.c_str(), windows.c_str()))
      << "cannot place " << from << " at " << host << " (error " << GetLastError() << ")";
}

std::string BuildDir() { return QX_BUILD_DIR; }
std::string SourceDir() { return QX_SOURCE_DIR; }

} // namespace qxtest
