/*
 * Runs commands through the shell and collects their output from two files in a scratch folder
 * that goes when the run returns. RunProgramAs only puts timeout and setpriv in front of the
 * command, then leaves quoting, output and status to RunProgram.
 */
#include "run_program.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qxtest {

namespace {
// Inside single quotes the shell interprets nothing; a quote in the text closes them, adds an
// escaped one and reopens them, so a'b becomes 'a'\''b'.
std::string Quoted(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ReadAll(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
} // namespace

ScratchFolder::ScratchFolder(const std::string &prefix) {
  std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

SharedScratchFolder::SharedScratchFolder(const std::string &prefix) : ScratchFolder(prefix) {
  // mkdtemp makes the folder 0700, hence the chmod; if that fails, the base is already built and
  // its destructor removes the folder.
  if (chmod(path().c_str(), 01777) != 0) throw std::runtime_error("cannot open " + path() + " to all");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &args) {
  ScratchFolder scratch("qxrun");
  const fs::path dir = scratch.path();
  ProgramRun run;
  std::string cmd = Quoted(program);
  for (const std::string &a : args) {
    cmd += ' ';
    cmd += Quoted(a);
  }
  cmd += " < /dev/null > " + Quoted((dir / "out").string()) + " 2> " + Quoted((dir / "err").string());
  int raw = std::system(cmd.c_str());
  // A program the shell cannot find gives 127; -1 stays when no shell could be started or it was
  // ended by a signal.
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = ReadAll(dir / "out");
  run.err = ReadAll(dir / "err");
  return run;
}

ProgramRun RunProgramAs(uid_t uid, const std::string &program, const std::vector<std::string> &args,
                        int timeLimitSeconds) {
  std::vector<std::string> command;
  // timeout comes before setpriv, so it keeps the test's own user and may still kill a program
  // that runs as another.
  if (timeLimitSeconds) command = {"/usr/bin/timeout", "-s", "KILL", std::to_string(timeLimitSeconds)};
  if (uid != geteuid()) {
    const std::string id = std::to_string(uid);
    command.insert(command.end(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
  }
  if (command.empty()) return RunProgram(program, args);
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
}

} // namespace qxtest
