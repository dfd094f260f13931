#include "other_users.h"

#include "child_processes.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qxtest {

std::map<std::string, std::string> TreeState(const fs::path &folder) {
  std::map<std::string, std::string> state;
  auto add = [&](const fs::path &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    std::string entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
                        " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                        std::to_string(st.st_ctim.tv_nsec);
    std::error_code ec;
    if (S_ISLNK(st.st_mode)) entry += " -> " + fs::read_symlink(path, ec).string();
    state[path.lexically_relative(folder).string()] = entry;
  };
  add(folder);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    add(it->path());
  return state;
}

void MakeRootOf(const fs::path &root, uid_t owner, bool loosened) {
  const fs::path job = root / "PrinterOutput" / "Varnoth QX-C3500 PCL.prn";
  fs::create_directories(root / "Windows");
  fs::create_directories(job.parent_path());
  std::ofstream(root / "Windows" / "WIN.INI") << "[windows]\n";
  std::ofstream(job, std::ios::binary) << "the owner's job";
  for (const fs::path &p : {root, root / "Windows", job.parent_path(), root / "Windows" / "WIN.INI", job}) {
    const bool folder = fs::is_directory(p);
    ASSERT_EQ(chmod(p.c_str(), loosened ? (folder ? 0777 : 0666) : (folder ? 0700 : 0600)), 0) << p;
    ASSERT_EQ(lchown(p.c_str(), owner, owner), 0) << p;
  }
}

const std::vector<OtherUsersRoot> &OtherUsersRoots() {
  static const std::vector<OtherUsersRoot> cases = {
      {"root on user 65534's root", kNobody, 0, "user nobody (uid 65534)", false},
      {"root on user 65534's root, modes loosened", kNobody, 0, "user nobody (uid 65534)", true},
      {"user 65534 on root's root", 0, kNobody, "user root (uid 0)", false},
      {"user 65534 on root's root, modes loosened", 0, kNobody, "user root (uid 0)", true},
  };
  return cases;
}

void ExpectOtherUsersRootsRefused(const fs::path &folder, const std::string &program,
                                  const std::function<ProgramRun(const OtherUsersRoot &, const std::string &)> &run) {
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  const fs::path root = folder / "root";
  for (const OtherUsersRoot &c : OtherUsersRoots()) {
    SCOPED_TRACE(program + ", " + c.name);
    MakeRootOf(root, c.owner, c.loosened);
    const std::map<std::string, std::string> before = TreeState(folder);
    const ProgramRun r = run(c, root.string());
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_EQ(r.err, program + ": the machine root " + root.string() + " belongs to " + c.ownerText +
                         "; only its owner can use it\n");
    EXPECT_EQ(TreeState(folder), before);
    fs::remove_all(root);
  }
}

} // namespace qxtest
