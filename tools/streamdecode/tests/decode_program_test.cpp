// The decoder's command line, run as the program a person runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

class DecodeProgramTest : public ::testing::Test {
protected:
  std::string Job(const std::string &name, const std::string &bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  qxtest::ScratchFolder scratch_{"qxdecode"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(DecodeProgramTest, HelpEmptyAndMissingFiles) {
  qxtest::ProgramRun help = qxtest::RunProgram(QX_QXDECODE_EXE, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: qxdecode <file>\n", 0), 0u) << help.out;

  qxtest::ProgramRun empty = qxtest::RunProgram(QX_QXDECODE_EXE, {Job("empty.prn", "")});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("empty job"), std::string::npos) << empty.err;
  EXPECT_EQ(empty.out, "");

  qxtest::ProgramRun missing = qxtest::RunProgram(QX_QXDECODE_EXE, {(dir_ / "none.prn").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;

  qxtest::ProgramRun noFile = qxtest::RunProgram(QX_QXDECODE_EXE, {});
  EXPECT_EQ(noFile.status, 2);
}

TEST_F(DecodeProgramTest, FormFeedsEndPagesAndArePulledOutOfTheText) {
  qxtest::ProgramRun r = qxtest::RunProgram(QX_QXDECODE_EXE, {Job("two.prn", "\x1b" "Eab\fcd\f\x1b" "E")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "PCL EscE\n"
                   "TEXT ab\n"
                   "FORM FEED (end of page 1)\n"
                   "TEXT cd\n"
                   "FORM FEED (end of page 2)\n"
                   "PCL EscE\n"
                   "2 pages\n");
  qxtest::ProgramRun none = qxtest::RunProgram(QX_QXDECODE_EXE, {Job("none.prn", "\x1b" "E")});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "PCL EscE\n0 pages\n");
}

} // namespace
