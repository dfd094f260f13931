// Runs a program of the build as a command, for tests of its command line.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace qxtest {

struct ProgramRun {
  int status = -1;  // exit code, or -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// A scratch folder under the temporary folder, removed with everything in it
// when the object goes.
class ScratchFolder {
public:
  explicit ScratchFolder(const std::string &prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

// A scratch folder anyone may write in (mode 1777, as /tmp), where another
// host user can put things beside what a test makes there.
struct SharedScratchFolder : ScratchFolder {
  explicit SharedScratchFolder(const std::string &prefix);
};

// Runs program with args (each passed as one argument) and standard input
// from /dev/null.
ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &args);

// RunProgram as host user `uid` (through setpriv, with the group of the same
// number, when the test runs as root and uid is another), killed after
// timeLimitSeconds when that is not 0 (status 137 then).
ProgramRun RunProgramAs(uid_t uid, const std::string &program, const std::vector<std::string> &args,
                        int timeLimitSeconds = 0);

} // namespace qxtest
