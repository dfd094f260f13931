// qxfolder: a folder for a program to write in, judged by the platform's own
// walk of the folders on the way to it (PlatOpenFolderToWriteIn), so that a
// script acts only where that walk found it.
//   qxfolder look FOLDER     judges it; nothing is made
//   qxfolder make FOLDER     makes the missing folders on the way, each
//                            judged as it is made (0755 whatever the umask)
//   qxfolder unmake PATH DEV:INO ...
//                            removes folders a make made, deepest first, each
//                            only while it is still that folder and empty
// FOLDER is taken as given: made absolute, "." and ".." by name. On stdout,
// each field ended by a NUL: for make, each folder as soon as it is made,
// outermost first, as "made", its path and its DEV:INO (flushed, so that a
// caller stopped meanwhile knows it); then, for look and make, where the
// folder is (the path of real folders the walk judged) and its DEV:INO ("-"
// when missing). A refusal ends with status 1 and, instead of where,
// "refused", then what is refused as "PATH (owner USER, mode MODE[, ACL entry
// ENTRY][, group GROUP, which holds USER])"; a loop of links "loop"; a file
// at the folder's name "file"; any other failure (a file where a folder on
// the way must be included) "error" and the reason. A make that fails, or
// that INT, TERM or HUP stops, removes what it made first (the latter then
// dies of that signal). For tests, $QXFOLDER_TEST_HOOK names a program run
// with the path of each missing folder the walk is about to make, between
// the look that found it missing and the make (PlatSetFolderWalkHook).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <string>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "install.h"
#include "platform_control.h"
#include "root_owner.h"
#include "winapi.h"

namespace {

struct Made {
  std::string path, id;
};
// What this make made so far, outermost first.
std::vector<Made> made;

std::string IdText(unsigned long long device, unsigned long long inode) {
  return std::to_string(device) + ":" + std::to_string(inode);
}

void Field(const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc(0, stdout);
}

// Removes the folder at `path` while it is the folder `id` names and empty,
// through its parent as the walk judges it; true when it is gone.
bool Unmake(const std::string &path, const std::string &id) {
  const std::filesystem::path p(path);
  int parent = -1;
  if (PlatOpenFolderToWriteIn(p.parent_path().c_str(), FALSE, &parent, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  struct stat st;
  const std::string name = p.filename().string();
  bool gone = fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
              IdText(st.st_dev, st.st_ino) == id && unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
  close(parent);
  return gone;
}

// Removes what this make made, deepest first.
void UnmakeAll() {
  for (auto m = made.rbegin(); m != made.rend(); ++m) Unmake(m->path, m->id);
}

// INT, TERM and HUP stop a make: the handler only notes the signal, and the
// make ends at the next folder made, test hook run or the walk's return,
// removing what it made and dying of that signal. One ignored from the
// start stays ignored.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t stoppedBy = 0;
struct sigaction before[std::size(kStopSignals)];

void CatchStops() {
  struct sigaction note {};
  note.sa_handler = [](int signo) { stoppedBy = signo; };
  note.sa_flags = SA_RESTART;
  sigemptyset(&note.sa_mask);
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    if (sigaction(kStopSignals[i], nullptr, &before[i]) == 0 && before[i].sa_handler != SIG_IGN)
      sigaction(kStopSignals[i], &note, nullptr);
}

void EndIfStopped() {
  const int signo = stoppedBy;
  if (!signo) return;
  UnmakeAll();
  std::signal(signo, SIG_DFL);
  raise(signo);
  _exit(128 + signo);
}

// The host's words for a failure of the walk.
std::string ReasonText(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: return std::strerror(EACCES);
    case ERROR_PATH_NOT_FOUND: return "a missing folder is in the way";
    case ERROR_DISK_FULL: return std::strerror(ENOSPC);
    case ERROR_FILENAME_EXCED_RANGE: return std::strerror(ENAMETOOLONG);
    default: return qxinstall::ErrorText(error);
  }
}

// Runs the test hook's program with the folder about to be made.
void RunTestHook(const char *folder, void *program) {
  char *args[] = {static_cast<char *>(program), const_cast<char *>(folder), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args, environ) != 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EndIfStopped();
}

int Usage() {
  std::fprintf(stderr, "usage: qxfolder look|make FOLDER, or qxfolder unmake PATH DEV:INO ...\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  const std::string verb = argv[1];
  if (verb == "unmake") {
    if (argc % 2) return Usage();
    bool all = true;
    for (int i = argc - 2; i >= 2; i -= 2) all = Unmake(argv[i], argv[i + 1]) && all;
    return all ? 0 : 1;
  }
  if ((verb != "look" && verb != "make") || argc != 3 || !*argv[2]) return Usage();
  if (char *hook = std::getenv("QXFOLDER_TEST_HOOK"); hook && *hook) PlatSetFolderWalkHook(RunTestHook, hook);
  if (verb == "make") CatchStops();
  int fd = -1;
  PlatFolderJudgement judgement;
  const DWORD error = PlatOpenFolderToWriteIn(
      argv[2], verb == "make", &fd, &judgement,
      [](const char *path, ULONGLONG device, ULONGLONG inode, void *) {
        made.push_back({path, IdText(device, inode)});
        Field("made"), Field(made.back().path), Field(made.back().id);
        std::fflush(stdout);
        EndIfStopped();
      },
      nullptr);
  // From here a signal ends the tool at once: what it made is on stdout.
  if (verb == "make") {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &before[i], nullptr);
    EndIfStopped();
  }
  const bool missing = error == ERROR_FILE_NOT_FOUND || (error == ERROR_PATH_NOT_FOUND && !judgement.fileInTheWay);
  if (error == ERROR_SUCCESS || (verb == "look" && missing)) {
    struct stat st;
    Field(judgement.path);
    Field(fd >= 0 && fstat(fd, &st) == 0 ? IdText(st.st_dev, st.st_ino) : "-");
    if (fd >= 0) close(fd);
    return 0;
  }
  // All or nothing: what this make made goes again.
  UnmakeAll();
  if (error == ERROR_ACCESS_DENIED && *judgement.path) {
    Field("refused");
    Field(qxinstall::RefusedFolderText(judgement));
  } else if (error == ERROR_CANT_RESOLVE_FILENAME) {
    Field("loop");
  } else if (error == ERROR_DIRECTORY) {
    Field("file");
  } else if (error == ERROR_PATH_NOT_FOUND && judgement.fileInTheWay) {
    Field("error");
    Field(qxinstall::FileInTheWayText(judgement));
  } else {
    Field("error");
    Field(ReasonText(error));
  }
  return 1;
}
