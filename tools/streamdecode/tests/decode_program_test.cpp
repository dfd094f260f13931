// The decoder's command line, run as the program a person runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <zlib.h>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// Runs the qxdecode executable on small jobs and checks its exit status, output and error text.
// Each test builds the job bytes by hand, writes them with Job into a scratch folder and passes
// the path to RunProgram; Block and Deflated frame the filtered bodies. The tests expect status 0
// for a decoded job, 1 for a job that cannot be read, decoded or used as asked, and 2 when no file
// is named.
class DecodeProgramTest : public ::testing::Test {
protected:
  // Binary mode keeps line feeds from being rewritten on Windows. The temporary stream closes at
  // the end of its statement, so the file is complete before the program opens it. Reusing a name
  // overwrites the earlier job.
  std::string Job(const std::string &name, const std::string &bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  qxtest::ScratchFolder scratch_{"qxdecode"};
  // Must stay declared after scratch_, since members are initialised in that order.
  const fs::path dir_ = scratch_.path();
};

TEST_F(DecodeProgramTest, HelpEmptyAndMissingFiles) {
  qxtest::ProgramRun help = qxtest::RunProgram(QX_QXDECODE_EXE, {"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 checks only how the output starts, so the rest of the help text may
  // change freely.
  EXPECT_EQ(help.out.rfind("usage: qxdecode [--postscript] <file>\n", 0), 0u) << help.out;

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
  // The literal is split after \x1b because a hex escape takes every hex digit that follows, and
  // 'E', 'a' and 'b' would be among them.
  qxtest::ProgramRun r = qxtest::RunProgram(QX_QXDECODE_EXE, {Job("two.prn", "\x1b" "Eab\fcd\f\x1b" "E")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "PCL EscE\n"
                   "TEXT ab\n"
                   "FORM FEED (end of page 1)\n"
                   "TEXT cd\n"
                   "FORM FEED (end of page 2)\n"
                   "PCL EscE\n"
                   "2 pages\n");
  // A job without form feeds still gets its summary line, with a count of 0.
  qxtest::ProgramRun none = qxtest::RunProgram(QX_QXDECODE_EXE, {Job("none.prn", "\x1b" "E")});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "PCL EscE\n0 pages\n");
}

// A block of the monitor's body: header 00 08, type, length (big-endian).
std::string Block(uint16_t type, const std::string &payload) {
  const uint32_t n = uint32_t(payload.size());
  // A payload of 40 bytes gets the length bytes 00 00 00 28. An empty payload leaves just the 8
  // header bytes, which the tests use as the end block.
  const char header[8] = {0, 8, char(type >> 8), char(type), char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  return std::string(header, 8) + payload;
}

std::string Deflated(const std::string &text) {
  // compressBound gives the worst case for the buffer; compress2 then sets size to the bytes
  // written, and the string is cut to that. The check is an EXPECT because ASSERT macros cannot be
  // used in a function that returns a value.
  uLongf size = compressBound(uLong(text.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(text.data()),
                      uLong(text.size()), 6),
            Z_OK);
  out.resize(size);
  return out;
}

// A PostScript job whose body the monitor filtered: one stored and one
// deflated block, the PostScript running across both, then the end block.
TEST_F(DecodeProgramTest, APostScriptJobListsItsHeaderItsBlocksAndTheBodyTheyStandFor) {
  const std::string uel = "\x1b%-12345X";
  const std::string postscript = "%!PS-Adobe-3.0\n%%Pages: 2\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%EOF\n";
  const std::string body = "@PJL ENTER LANGUAGE=POSTSCRIPT\n" + postscript + uel + "@PJL EOJ\r\n";
  // The ENTER line takes 31 bytes, so the cut at 40 falls 9 bytes into the PostScript. The body
  // reads correctly only if the blocks are joined before decoding.
  const std::string stored = body.substr(0, 40), deflated = Deflated(body.substr(40));
  const std::string head = uel + "@PJL JOB NAME=\"Test page\"\r\n" +
                           "@PJL QELSETFILTER FILTERTYPE=\"InputStream:setFilter(zlib114_deflate)\"\r\n";
  // The body has a UEL of its own, listed indented; the one added here follows the end block and
  // is listed without indent.
  const std::string job = head + Block(0, stored) + Block(1, deflated) + Block(1, "") + uel;
  qxtest::ProgramRun r = qxtest::RunProgram(QX_QXDECODE_EXE, {Job("ps.prn", job)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "UEL\n"
                   "PJL @PJL JOB NAME=\"Test page\"\n"
                   "PJL @PJL QELSETFILTER FILTERTYPE=\"InputStream:setFilter(zlib114_deflate)\"\n"
                   "BLOCK stored [40 bytes]\n"
                   "BLOCK deflated [" + std::to_string(deflated.size()) + " bytes, " +
                       std::to_string(body.size() - 40) + " inflated]\n"
                   "END BLOCK\n"
                   "  PJL @PJL ENTER LANGUAGE=POSTSCRIPT\n"
                   "  POSTSCRIPT [" + std::to_string(postscript.size()) + " bytes]\n"
                   "  UEL\n"
                   "  PJL @PJL EOJ\n"
                   "UEL\n"
                   "PostScript job: 2 pages (its %%Page: comments)\n");

  qxtest::ProgramRun program = qxtest::RunProgram(QX_QXDECODE_EXE, {"--postscript", Job("ps.prn", job)});
  ASSERT_EQ(program.status, 0) << program.err;
  // The program text must stop right before the inner UEL, without the PJL around it.
  EXPECT_EQ(program.out, postscript);

  // A body cut inside its blocks, or one whose blocks do not inflate, is
  // named as such.
  struct Bad {
    const char *name;
    std::string job, message;
  };
  // The first job keeps 20 bytes, a header and 12 bytes of a longer payload. The second has sound
  // framing but data that is not zlib. The third ends where the next header should begin.
  for (const Bad &c : {Bad{"cut", head + Block(1, deflated).substr(0, 20), "filtered body: truncated payload"},
                       Bad{"not zlib", head + Block(1, "not a zlib stream") + Block(1, "") + uel,
                           "filtered body: block 0 is not one complete zlib stream"},
                       Bad{"no end block", head + Block(0, stored), "filtered body: truncated block header"}}) {
    SCOPED_TRACE(c.name);
    qxtest::ProgramRun bad = qxtest::RunProgram(QX_QXDECODE_EXE, {Job("bad.prn", c.job)});
    EXPECT_EQ(bad.status, 1);
    // The offset is that of the first block's header in each case, right behind the filter line.
    EXPECT_NE(bad.err.find("offset " + std::to_string(head.size()) + ": " + c.message), std::string::npos) << bad.err;
  }

  // This job decodes without error, but a request for PostScript that finds none must still fail.
  qxtest::ProgramRun pcl = qxtest::RunProgram(QX_QXDECODE_EXE, {"--postscript", Job("pcl.prn", "\x1b" "E")});
  EXPECT_EQ(pcl.status, 1);
  EXPECT_NE(pcl.err.find("holds no PostScript"), std::string::npos) << pcl.err;
}

} // namespace
