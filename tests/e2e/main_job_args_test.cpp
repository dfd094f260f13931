// The main job's command line, run as the program a person runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_program.h"
#include "stream_decoder.h"

namespace fs = std::filesystem;

namespace {

class MainJobArgsTest : public ::testing::Test {
protected:
  qxtest::ProgramRun Run(std::vector<std::string> args) {
    return qxtest::RunProgram(QX_QXTESTPAGE_EXE, args);
  }
  qxtest::ScratchFolder scratch_{"qxmainjob"};
  const fs::path dir_ = scratch_.path();
};

struct BadPages {
  const char *name;
  const char *value;
};

TEST_F(MainJobArgsTest, PageCountsThatAreNotWholeNumbersInRangeAreRefusedBeforeAnythingIsInstalled) {
  const fs::path root = dir_ / "root";
  for (const BadPages &c : std::initializer_list<BadPages>{{"zero", "0"},
                                                           {"negative", "-5"},
                                                           {"letters", "abc"},
                                                           {"trailing letters", "3x"},
                                                           {"above the limit", "10001"},
                                                           {"overflowing", "99999999999"},
                                                           {"empty", ""}}) {
    SCOPED_TRACE(c.name);
    qxtest::ProgramRun r = Run({"--root", root.string(), "--pages", c.value});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--pages takes a whole number from 1 to 10000"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root));
  }
  qxtest::ProgramRun missing = Run({"--root", root.string(), "--pages"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("--pages needs a value"), std::string::npos) << missing.err;
}

TEST_F(MainJobArgsTest, UnknownLayoutsAndDuplexSidesAreRefusedBeforeAnythingIsInstalled) {
  const fs::path root = dir_ / "root";
  struct Bad {
    const char *option, *value, *message;
  };
  for (const Bad &c : {Bad{"--layout", "3up", "unknown layout \"3up\""}, Bad{"--layout", "", "unknown layout \"\""},
                       Bad{"--layout", "poster16", "unknown layout \"poster16\""},
                       Bad{"--duplex", "both", "--duplex takes none, long or short, not \"both\""}}) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    qxtest::ProgramRun r = Run({"--root", root.string(), c.option, c.value});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root));
  }
}

// The options reach the job: two pages 2-up on one sheet, duplex on the
// long edge (Esc&l1S).
TEST_F(MainJobArgsTest, LayoutAndDuplexReachTheJob) {
  const fs::path root = dir_ / "root";
  qxtest::ProgramRun r = Run({"--root", root.string(), "--pages", "2", "--layout", "2up", "--duplex", "long"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(root / "PrinterOutput" / "Varnoth QX-C3500 PCL.prn", std::ios::binary);
  const std::vector<qxdecode::Item> items =
      qxdecode::Decode(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  EXPECT_EQ(qxdecode::CountFormFeeds(items), 1u);
  std::vector<long long> duplex;
  for (const qxdecode::PclCommand &c : qxdecode::PclCommands(items))
    if (c.prefix() == "&l" && c.letter == 'S') duplex.push_back(c.integer());
  EXPECT_EQ(duplex, std::vector<long long>{1});
}

TEST_F(MainJobArgsTest, ARootThatIsAFileIsRefusedAndKept) {
  const fs::path file = dir_ / "not-a-folder";
  std::ofstream(file) << "";
  qxtest::ProgramRun r = Run({"--root", file.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_regular_file(file));
}

TEST_F(MainJobArgsTest, AnUnknownPrinterIsNamedWithThePrintersOfTheFamilyWhichTheListOptionPrints) {
  qxtest::ProgramRun list = Run({"--root", (dir_ / "a").string(), "--list-printers"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("Varnoth QX-C3500 PCL\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Varnoth QX-R2200 PCL\n"), std::string::npos) << list.out;

  qxtest::ProgramRun unknown = Run({"--root", (dir_ / "b").string(), "--printer", "Varnoth QX-0000"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("\"Varnoth QX-0000\" is not a printer of the family"), std::string::npos) << unknown.err;
  // Every listed printer is offered.
  size_t from = 0;
  for (size_t end; (end = list.out.find('\n', from)) != std::string::npos; from = end + 1)
    EXPECT_NE(unknown.err.find("  " + list.out.substr(from, end - from) + "\n"), std::string::npos) << unknown.err;
  // Nothing was printed.
  std::error_code ec;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir_ / "b" / "PrinterOutput", ec))
    EXPECT_FALSE(e.is_regular_file() && e.file_size() > 0) << e.path();
}

} // namespace
