// qxfolder: a folder for a program to write in, judged by the platform's own
// walk of the folders on the way to it (PlatOpenFolderToWriteIn), so that a
// script acts only where that walk found it.
//   qxfolder look FOLDER     judges it; nothing is made
//   qxfolder make FOLDER     makes the missing folders on the way, each
//                            judged as it is made (0755 whatever the umask)
//   qxfolder unmake PATH DEV:INO ...
//                            removes folders a make made, deepest first, each
//                            only while it is still that folder and empty
//   qxfolder place SCRATCH FROM TO ... [-- EARLIER ...]
//                            in the working folder: moves each FROM (in the
//                            folder SCRATCH) to the name TO, and the
//                            caller's own entries EARLIER into SCRATCH, as
//                            one step (below)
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
// the look that found it missing and the make (PlatSetFolderWalkHook), and
// in place with each TO and EARLIER as given, once it is judged, before it
// is renamed.
//
// place holds INT, TERM and HUP off from its start, so the step is never
// cut: a TO where nothing stands is taken by a rename that never replaces
// (a name someone takes meanwhile is judged again); an entry there is
// exchanged with FROM (RENAME_EXCHANGE), the earlier one kept in SCRATCH.
// It refuses a folder at TO, and another user's entry in a working folder
// with the sticky bit, whoever runs it, root included; EARLIER entries of
// other users are left, and a folder of the caller's is refused, before
// anything moves. A refusal or failure undoes what the step did, then ends
// with status 1 and the fields "write" (for a TO) or "remove" (for an
// EARLIER), the name as given and the reason (empty for a folder at TO).
// Done, it writes "placed"; a stop held off meanwhile then ends it.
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

// Runs the test hook's program with the folder about to be made (or the
// name about to be placed); signals held off here are not held off there.
void RunTestHook(const char *folder, void *program) {
  char *args[] = {static_cast<char *>(program), const_cast<char *>(folder), nullptr};
  posix_spawnattr_t attr;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], nullptr, &attr, args, environ);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EndIfStopped();
}

// place: what the step did, undone in reverse order when it cannot end.
// What it moves into SCRATCH is named there "earlier-N", N the number of
// moves so far and this one.
struct Move {
  enum Kind {
    Taken,     // FROM renamed to the free name TO
    Exchanged, // FROM and the entry at TO exchanged
    Removed,   // the entry at TO (an EARLIER, or one set aside) renamed to FROM in SCRATCH
  } kind;
  std::string from, to;
};

// Ends place with the fields of a refusal.
int Refuse(const char *verb, const std::string &name, const std::string &reason) {
  Field(verb), Field(name), Field(reason);
  return 1;
}

void Undo(int scratch, const std::vector<Move> &done) {
  for (auto m = done.rbegin(); m != done.rend(); ++m) {
    if (m->kind == Move::Exchanged)
      renameat2(scratch, m->from.c_str(), AT_FDCWD, m->to.c_str(), RENAME_EXCHANGE);
    else if (m->kind == Move::Taken)
      qxinstall::RenameToFreeName(AT_FDCWD, m->to.c_str(), scratch, m->from.c_str());
    else
      qxinstall::RenameToFreeName(scratch, m->from.c_str(), AT_FDCWD, m->to.c_str());
  }
}

// Puts `from` (in SCRATCH) at the name `to`, noting the move in `done`;
// false with the reason of the refusal or failure.
bool PutInPlace(int scratch, const std::string &from, const std::string &to, bool sticky, const char *hook,
                std::vector<Move> &done, std::string &reason) {
  for (int look = 0; look < 3; ++look) {
    struct stat there;
    const bool taken = fstatat(AT_FDCWD, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (!taken && errno != ENOENT) return reason = std::strerror(errno), false;
    if (taken && S_ISDIR(there.st_mode)) return reason.clear(), false;
    if (taken && sticky && there.st_uid != geteuid()) return reason = std::strerror(EPERM), false;
    if (hook) RunTestHook(to.c_str(), const_cast<char *>(hook));
    if (!taken) {
      const int error = qxinstall::RenameToFreeName(scratch, from.c_str(), AT_FDCWD, to.c_str());
      if (error == EEXIST) continue;
      if (error) return reason = std::strerror(error), false;
      done.push_back({Move::Taken, from, to});
      return true;
    }
    // The entry there is exchanged with FROM, or, on a file system that
    // cannot exchange, moved aside into SCRATCH first; either way it must be
    // the one judged.
    const std::string aside = "earlier-" + std::to_string(done.size() + 1);
    const bool exchanged = renameat2(scratch, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0;
    if (!exchanged && (errno != EINVAL || renameat(AT_FDCWD, to.c_str(), scratch, aside.c_str()) != 0)) {
      if (errno == ENOENT) continue;
      return reason = std::strerror(errno), false;
    }
    const std::string &earlier = exchanged ? from : aside;
    struct stat got;
    if (fstatat(scratch, earlier.c_str(), &got, AT_SYMLINK_NOFOLLOW) != 0 || got.st_dev != there.st_dev ||
        got.st_ino != there.st_ino) {
      if (exchanged) renameat2(scratch, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
      else qxinstall::RenameToFreeName(scratch, aside.c_str(), AT_FDCWD, to.c_str());
      continue;
    }
    if (exchanged) {
      done.push_back({Move::Exchanged, from, to});
      return true;
    }
    done.push_back({Move::Removed, aside, to});
    const int error = qxinstall::RenameToFreeName(scratch, from.c_str(), AT_FDCWD, to.c_str());
    if (error) return reason = std::strerror(error), false;
    done.push_back({Move::Taken, from, to});
    return true;
  }
  reason = "it kept changing while the run placed it";
  return false;
}

int Place(int argc, char **argv) {
  const int scratch = openat(AT_FDCWD, argv[2], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat here;
  if (scratch < 0 || stat(".", &here) != 0) {
    Field("error"), Field(std::strerror(errno));
    return 1;
  }
  const bool sticky = here.st_mode & S_ISVTX;
  const char *hook = std::getenv("QXFOLDER_TEST_HOOK");
  if (hook && !*hook) hook = nullptr;
  int i = 3;
  std::vector<std::pair<std::string, std::string>> puts;
  for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) puts.emplace_back(argv[i], argv[i + 1]);
  // The caller's earlier entries, none of them a folder; others' are left.
  std::vector<std::string> earlier;
  for (i += i < argc; i < argc; ++i) {
    struct stat st;
    if (fstatat(AT_FDCWD, argv[i], &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()) continue;
    if (S_ISDIR(st.st_mode)) return Refuse("remove", argv[i], std::strerror(EISDIR));
    earlier.push_back(argv[i]);
  }
  std::vector<Move> done;
  std::string reason;
  for (const auto &[from, to] : puts) {
    if (PutInPlace(scratch, from, to, sticky, hook, done, reason)) continue;
    Undo(scratch, done);
    return Refuse("write", to, reason);
  }
  for (const std::string &name : earlier) {
    const std::string aside = "earlier-" + std::to_string(done.size() + 1);
    if (hook) RunTestHook(name.c_str(), const_cast<char *>(hook));
    if (renameat(AT_FDCWD, name.c_str(), scratch, aside.c_str()) == 0) {
      done.push_back({Move::Removed, aside, name});
    } else if (errno != ENOENT) {
      reason = std::strerror(errno);
      Undo(scratch, done);
      return Refuse("remove", name, reason);
    }
  }
  Field("placed");
  std::fflush(stdout);
  return 0;
}

int Usage() {
  std::fprintf(stderr, "usage: qxfolder look|make FOLDER, qxfolder unmake PATH DEV:INO ..., or qxfolder place "
                       "SCRATCH FROM TO ... [-- EARLIER ...]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  const std::string verb = argv[1];
  if (verb == "place") {
    int pairs = 3;
    while (pairs < argc && std::strcmp(argv[pairs], "--") != 0) ++pairs;
    if (argc < 3 || !*argv[2] || (pairs - 3) % 2) return Usage();
    sigset_t stops, pending;
    sigemptyset(&stops);
    for (int signo : kStopSignals) sigaddset(&stops, signo);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int status = Place(argc, argv);
    std::fflush(stdout);
    // A stop held off ends the tool now, the step done or undone.
    if (sigpending(&pending) == 0)
      for (int signo : kStopSignals)
        if (sigismember(&pending, signo)) sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    return status;
  }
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
