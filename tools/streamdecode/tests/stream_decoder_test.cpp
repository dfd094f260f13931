#include <gtest/gtest.h>

#include <random>

#include "stream_decoder.h"

using namespace qxdecode;

namespace {

// PE numbers as the HP-GL/2 reference defines them, written independently of
// the decoder: sign in bit 0, base 64 digits least significant first.
template <size_t N> std::string Lit(const char (&s)[N]) { return std::string(s, N - 1); }

std::string EncodePe(long long v) {
  unsigned long long b = (v < 0 ? static_cast<unsigned long long>(-v) : v) * 2 + (v < 0 ? 1 : 0);
  std::string out;
  while (b >= 64) {
    out += static_cast<char>(b % 64 + 63);
    b >>= 6;
  }
  out += static_cast<char>(b + 191);
  return out;
}

TEST(StreamDecoder, JobWithPjlPclAndHpgl) {
  const std::string job =
      "\x1b%-12345X@PJL JOB NAME=\"a\"\r\n\r\n@PJL ENTER LANGUAGE=PCL\r\n"
      "\x1b" "E\x1b*p100x-200.5Y\x1b%0BINPC0,255,255,255;PU10,-20PW0.05LBHi;\x03\x1b%0A"
      "\x1b*b5m3W\x01\x02\x03\x0c\x1b%-12345X";
  std::vector<Item> items = Decode(job);
  ASSERT_EQ(Describe(items),
            "UEL\n"
            "PJL @PJL JOB NAME=\"a\"\n"
            "PJL @PJL ENTER LANGUAGE=PCL\n"
            "PCL EscE\n"
            "PCL Esc*p100X\n"
            "PCL Esc*p-200.5Y\n"
            "PCL Esc%0B\n"
            "HPGL IN\n"
            "HPGL PC0,255,255,255;\n"
            "HPGL PU10,-20\n"
            "HPGL PW0.05\n"
            "HPGL LBHi;\n"
            "PCL Esc%0A\n"
            "PCL Esc*b5M\n"
            "PCL Esc*b3W [3 bytes]\n"
            "FORM FEED (end of page 1)\n"
            "UEL\n");
  EXPECT_TRUE(items[5].pcl.combined);
  EXPECT_DOUBLE_EQ(items[5].pcl.number(), -200.5);
  EXPECT_EQ(items[14].pcl.data, (Bytes{1, 2, 3}));
  EXPECT_EQ(items[9].hpgl.intParam(1), -20);
  EXPECT_EQ(PjlLines(items).size(), 2u);
}

TEST(StreamDecoder, PeNumbersAndFlags) {
  // 0, 5, -5 and 100 as the renderer writes them.
  std::vector<Item> items = Decode(std::string("\x1b%0BPE<=\xbf\xc9\xca" "G\xc2:\xc1>\xc7;"));
  ASSERT_EQ(items.size(), 2u);
  const std::vector<PeToken> &pe = items[1].hpgl.pe;
  ASSERT_EQ(pe.size(), 8u);
  EXPECT_EQ(pe[0].kind, PeToken::PenUp);
  EXPECT_EQ(pe[1].kind, PeToken::Absolute);
  EXPECT_EQ(pe[2].value, 0);
  EXPECT_EQ(pe[3].value, 5);
  EXPECT_EQ(pe[4].value, -5);
  EXPECT_EQ(pe[5].value, 100);
  EXPECT_EQ(pe[6].kind, PeToken::SelectPen);
  EXPECT_EQ(pe[6].value, 1);
  EXPECT_EQ(pe[7].kind, PeToken::FractionBits);
  EXPECT_EQ(pe[7].value, 4);

  std::mt19937 rng(7);
  std::uniform_int_distribution<long long> any(-(1LL << 40), 1LL << 40);
  std::string text;
  std::vector<long long> values;
  for (int i = 0; i < 200; ++i) {
    values.push_back(i < 100 ? any(rng) % 5000 : any(rng));
    text += EncodePe(values.back());
  }
  EXPECT_EQ(DecodePeNumbers(Bytes(text.begin(), text.end())), values);
  // Seven-bit form: base 32, terminators 95-126.
  EXPECT_EQ(DecodePeNumbers(Bytes{'?' + 8, 95 + 3}, true), (std::vector<long long>{(8 + (3 << 5)) / 2}));
}

TEST(StreamDecoder, LabelsFollowTerminatorAndTwoByteMode) {
  std::vector<HpglCommand> cmds = HpglCommands(
      Decode(Lit("\x1b%0BDT#,1;LBab\x03#DT;LBc;\x03LM1;LB\x00\x41\x30\x42\x00\x03LB\x00#\x00\x03")));
  ASSERT_EQ(cmds.size(), 7u);
  EXPECT_EQ(cmds[0].params, (std::vector<std::string>{"#", "1"}));
  EXPECT_EQ(cmds[1].label, (Bytes{'a', 'b', 0x03}));
  EXPECT_EQ(cmds[3].label, (Bytes{'c', ';'}));  // ends at 0x03 again after DT;
  EXPECT_EQ(cmds[5].label, (Bytes{0x00, 0x41, 0x30, 0x42}));
  EXPECT_EQ(cmds[6].label, (Bytes{0x00, '#'}));
}

TEST(StreamDecoder, PayloadInsideACombinedEscape) {
  std::vector<PclCommand> cmds = PclCommands(Decode(Lit("\x1b(s2wAB3W\x01\x02\x03")));
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].data, (Bytes{'A', 'B'}));
  EXPECT_EQ(cmds[1].data, (Bytes{1, 2, 3}));
  EXPECT_EQ(cmds[1].prefix(), "(s");
  // Transparent print data and a symbol set without group character.
  cmds = PclCommands(Decode(std::string("\x1b&p2X\x1b\x1b\x1b(19U")));
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].data, (Bytes{0x1b, 0x1b}));
  EXPECT_EQ(cmds[1].prefix(), "(");
  EXPECT_EQ(cmds[1].value, "19");
  EXPECT_EQ(cmds[1].letter, 'U');
}

TEST(StreamDecoder, PostScriptJobWithResourceAndColourWrites) {
  const std::string job = Lit(
      "\x1b%-12345X@PJL JOB NAME=\"a\"\r\n"
      "@PJL QELRESOURCEWRITE LOCATION=\"SecureJobAccessor:write\" SIZE=5\n\x1b%-\n\x00\x1b%-12345X"
      "@PJL QELWRITE LOCATE:COLORAPPEARANCENT DATA=H000000E4\r\n\x01\x02\r\n\x03\x1b%-12345X"
      "@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n\x1b(s0B showpage\n\x1b%-12345X@PJL EOJ\r\n");
  std::vector<Item> items = Decode(job);
  ASSERT_EQ(Describe(items),
            "UEL\n"
            "PJL @PJL JOB NAME=\"a\"\n"
            "PJL @PJL QELRESOURCEWRITE LOCATION=\"SecureJobAccessor:write\" SIZE=5 [5 bytes]\n"
            "UEL\n"
            "PJL @PJL QELWRITE LOCATE:COLORAPPEARANCENT DATA=H000000E4 [5 bytes]\n"
            "UEL\n"
            "PJL @PJL ENTER LANGUAGE=POSTSCRIPT\n"
            "POSTSCRIPT [30 bytes]\n"
            "UEL\n"
            "PJL @PJL EOJ\n");
  // Payloads are taken by count or up to the next UEL, escapes and all.
  EXPECT_EQ(items[2].data, (Bytes{0x1b, '%', '-', '\n', 0}));
  EXPECT_EQ(items[4].data, (Bytes{1, 2, '\r', '\n', 3}));
  EXPECT_EQ(std::string(items[7].body.begin(), items[7].body.end()), "%!PS-Adobe-3.0\n\x1b(s0B showpage\n");
  // A body without a closing UEL runs to the end; a resource write may not.
  EXPECT_EQ(Decode(Lit("\x1b%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS\n")).back().body.size(), 5u);
  try {
    Decode(Lit("\x1b%-12345X@PJL QELRESOURCEWRITE SIZE=9\nabc"));
    ADD_FAILURE() << "decoded";
  } catch (const DecodeError &e) {
    EXPECT_EQ(e.offset(), 9u);
  }
}

TEST(StreamDecoder, MalformedStreamsAreReported) {
  struct Case {
    std::string stream;
    size_t offset;
  } cases[] = {
      {"\x1b*p100", 6},                 // escape cut short
      {"\x1b*p-X", 4},                  // sign without digits
      {"\x1b*p1\x01", 4},               // no parameter character
      {"\x1b*b10W\x01", 0},             // payload past the end
      {"\x1b*b-1W", 0},                 // negative payload
      {std::string("\x1b\x01", 2), 0},  // not an escape
      {"\x1b%0BLBabc", 6},              // label without terminator
      {"\x1b%0BPE\xbf", 6},             // PE without ';'
      {"\x1b%0BPE\x41;", 7},            // PE ends inside a number
      {"\x1b%0BPE\x20;", 6},            // byte outside the alphabet
      {"\x1b%0B1,2", 4},                // no mnemonic
      {"\x1b%0BPU1,\x01", 8},           // stray byte in parameters
      {"\x1b%-12345X@PJL JOB", 9},      // PJL line without its end
  };
  for (const Case &c : cases) {
    Item shown(Item::Text);
    shown.text.assign(c.stream.begin(), c.stream.end());
    SCOPED_TRACE(Describe(shown));
    try {
      Decode(c.stream);
      ADD_FAILURE() << "decoded";
    } catch (const DecodeError &e) {
      EXPECT_EQ(e.offset(), c.offset) << e.what();
    }
  }
}

} // namespace
