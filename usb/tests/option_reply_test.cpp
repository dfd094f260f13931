// The option query for a mask and the parse of replies, over replies written
// by hand in the form the printer echoes them.
#include "option_reply.h"
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <memory>
#include <string>

using namespace qxusbext;

namespace {

const std::map<std::string, std::string> kAllInstalled = {
    {"@PJL DINQUIRE INTRAY3SIZE", "LETTER\r\n"},
    {"@PJL DINQUIRE INTRAY5SIZE", "A4\r\n"},
    {"@PJL DINQUIRE INTRAY6SIZE", "A4\r\n"},
    {"@PJL DINQUIRE INTRAY7SIZE", "A4\r\n"},
    {"@PJL DINQUIRE INTRAY4SIZE", "A4\r\n"},
    {"@PJL INFO QELREVISION", "CONTROLLER=\"01.00.00\"\r\nDUPLEX=\"01.02.03\"\r\n"},
    {"@PJL QELEACHINFO OUTBIN", "OUTBIN=\"STANDARD OPTIONALOUTBIN1\"\r\n"},
    {"@PJL INFO FILESYS", "\"HDD0\" 40000000000\r\n"},
    {"@PJL INFO QELPUNCHUNIT", "FOURHOLE\r\n"},
    {"@PJL QELEACHINFO MEMORY", "MEMORY=268435456\r\n"},
    {"@PJL DINQUIRE QELJOBLIMITATIONMODE", "OFF\r\n"},
};

// Echoed line, its line end, the body and the form feed of each reply.
std::string Replies(std::map<std::string, std::string> bodies, const std::string &line = "",
                    const std::string &body = "") {
  if (!line.empty()) bodies[line] = body;
  std::string r;
  for (auto &[l, b] : bodies) r += l + "\r\n" + b + "\f";
  return r;
}

OptionAnswers Parse(const std::string &r, DWORD mask = 255) { return ParseReplies(mask, r.data(), r.size()); }

TEST(OptionReplyTest, QueryHoldsTheMaskLinesInBitOrderAndTheFixedLines) {
  const std::string uel = "\x1B%-12345X";
  EXPECT_EQ(BuildQuery(6), uel +
                               "@PJL DINQUIRE INTRAY5SIZE\r\n"
                               "@PJL DINQUIRE INTRAY6SIZE\r\n"
                               "@PJL INFO QELPUNCHUNIT\r\n"
                               "@PJL QELEACHINFO MEMORY\r\n"
                               "@PJL DINQUIRE QELJOBLIMITATIONMODE\r\n" +
                               uel);
  EXPECT_EQ(BuildQuery(255), uel +
                                 "@PJL DINQUIRE INTRAY3SIZE\r\n@PJL DINQUIRE INTRAY5SIZE\r\n"
                                 "@PJL DINQUIRE INTRAY6SIZE\r\n@PJL DINQUIRE INTRAY7SIZE\r\n"
                                 "@PJL DINQUIRE INTRAY4SIZE\r\n@PJL INFO QELREVISION\r\n"
                                 "@PJL QELEACHINFO OUTBIN\r\n@PJL INFO FILESYS\r\n"
                                 "@PJL INFO QELPUNCHUNIT\r\n@PJL QELEACHINFO MEMORY\r\n"
                                 "@PJL DINQUIRE QELJOBLIMITATIONMODE\r\n" +
                                 uel);
}

TEST(OptionReplyTest, EveryOptionOfAFullReply) {
  OptionAnswers a = Parse(Replies(kAllInstalled));
  EXPECT_EQ(a.installed, 255u);
  EXPECT_EQ(a.punchType, 3u);
  EXPECT_EQ(a.memory, "268435456\r\n");
  EXPECT_EQ(a.jobLimitation, 0);
  // Only the mask's lines count: the mask 6 leaves bits 2 and 4.
  EXPECT_EQ(Parse(Replies(kAllInstalled), 6).installed, 6u);
  // The last echo counts.
  std::string twice = Replies(kAllInstalled) + "@PJL DINQUIRE INTRAY3SIZE\r\n?\r\n\f";
  EXPECT_EQ(Parse(twice).installed, 254u);
}

TEST(OptionReplyTest, AnswersTable) {
  struct Case {
    const char *line;
    const char *body;
    DWORD installed;
    DWORD punch;
    LONG job;
  } cases[] = {
      {"@PJL DINQUIRE INTRAY3SIZE", "?\r\n", 254, 3, 0},
      {"@PJL INFO QELREVISION", "DUPLEX=01.00.00\r\n", 255, 3, 0},
      {"@PJL INFO QELREVISION", "DUPLEX\"\"\r\n", 255 - 32, 3, 0},
      {"@PJL INFO QELREVISION", "DUPLEX=\"00.00.00\"\r\n", 255 - 32, 3, 0},
      {"@PJL INFO QELREVISION", "DUPLEX\r\n", 255 - 32, 3, 0},
      {"@PJL INFO QELREVISION", "CONTROLLER=\"01.00.00\"\r\n", 255 - 32, 3, 0},
      {"@PJL QELEACHINFO OUTBIN", "OUTBIN=\"STANDARD\"\r\n", 255 - 64, 3, 0},
      {"@PJL INFO FILESYS", "\"RAMDISK\" 1000\r\n", 255 - 128, 3, 0},
      {"@PJL INFO QELPUNCHUNIT", "FOURHOLESWEDISH\r\n", 255, 4, 0},
      {"@PJL INFO QELPUNCHUNIT", "TWOHOLE\r\n", 255, 2, 0},
      {"@PJL INFO QELPUNCHUNIT", "VARIABLE\r\n", 255, 1, 0},
      {"@PJL INFO QELPUNCHUNIT", "NONE\r\n", 255, 0, 0},
      {"@PJL INFO QELPUNCHUNIT", "?\r\n", 255, 0, 0},
      {"@PJL DINQUIRE QELJOBLIMITATIONMODE", "TYPE1\r\n", 255, 3, 1},
      {"@PJL DINQUIRE QELJOBLIMITATIONMODE", "TYPE2\r\n", 255, 3, -1},
      {"@PJL DINQUIRE QELJOBLIMITATIONMODE", "?\r\n", 255, 3, -1},
  };
  for (const Case &c : cases) {
    OptionAnswers a = Parse(Replies(kAllInstalled, c.line, c.body));
    EXPECT_EQ(a.installed, c.installed) << c.line << " " << c.body;
    EXPECT_EQ(a.punchType, c.punch) << c.line << " " << c.body;
    EXPECT_EQ(a.jobLimitation, c.job) << c.line << " " << c.body;
  }
}

TEST(OptionReplyTest, MemoryAnswerAndItsMegabytes) {
  struct Case {
    const char *body;
    bool answered;
    bool known;
    LONG megabytes;
  } cases[] = {
      {"MEMORY=268435456\r\n", true, true, 256},
      {"MEMORY=4294967296\r\n", true, true, 4096},
      {"MEMORY=123456789012345678901234567890\r\n", true, false, 0},
      {"MEMORY=2251799813685248000\r\n", true, false, 0}, // megabytes beyond 32 bits
      {"MEMORY=?\r\n", false, false, 0},
  };
  for (const Case &c : cases) {
    OptionAnswers a = Parse(Replies(kAllInstalled, "@PJL QELEACHINFO MEMORY", c.body));
    EXPECT_EQ(!a.memory.empty(), c.answered) << c.body;
    LONG mb = -1;
    if (c.answered) {
      EXPECT_EQ(MemoryMegabytes(a.memory, &mb), c.known) << c.body;
    }
    if (c.known) {
      EXPECT_EQ(mb, c.megabytes) << c.body;
    }
  }
  // The answer is kept to 255 characters.
  std::string huge = "MEMORY=" + std::string(400, '7');
  EXPECT_EQ(Parse(Replies(kAllInstalled, "@PJL QELEACHINFO MEMORY", huge)).memory.size(), 255u);
}

TEST(OptionReplyTest, RepliesCutShortStayInsideTheirBytes) {
  // Each reply cut after its echo: values past the end are empty.
  for (const char *line : {"@PJL DINQUIRE INTRAY3SIZE", "@PJL INFO QELREVISION", "@PJL QELEACHINFO OUTBIN",
                           "@PJL INFO FILESYS", "@PJL INFO QELPUNCHUNIT", "@PJL QELEACHINFO MEMORY",
                           "@PJL DINQUIRE QELJOBLIMITATIONMODE"}) {
    std::string cut = std::string(line);
    std::unique_ptr<char[]> exact(new char[cut.size()]); // no byte beyond the reply
    std::memcpy(exact.get(), cut.data(), cut.size());
    OptionAnswers a = ParseReplies(255, exact.get(), cut.size());
    EXPECT_EQ(a.installed, 0u) << line;
    EXPECT_EQ(a.punchType, 0u) << line;
    EXPECT_EQ(a.memory, "") << line;
    EXPECT_EQ(a.jobLimitation, -1) << line;
    EXPECT_TRUE(RepliesComplete(0, exact.get(), cut.size()) == false) << line;
  }
  std::string r = Replies(kAllInstalled);
  EXPECT_TRUE(RepliesComplete(255, r.data(), r.size()));
  EXPECT_FALSE(RepliesComplete(255, r.data(), r.size() / 2));
  // Every echo there, but the last reply still without its form feed.
  EXPECT_FALSE(RepliesComplete(255, r.data(), r.size() - 1));
}

} // namespace
