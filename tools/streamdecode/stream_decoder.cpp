// Stream level: PJL, PCL escapes and HP-GL/2 commands.
#include "stream_decoder.h"

#include "block_decoder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace qxdecode {

// Turns a printer stream into a flat list of items in one forward pass. Decoder::Run looks at the
// byte at pos_ and at the mode flags hpgl_ and pjl_ to pick a sub-parser, which moves pos_ past
// what it reads and appends to items_; escapes and PJL lines switch the modes for what follows. A
// filtered PJL body is unpacked, decoded by a second Decoder, and its items join the same list.
// Malformed input ends the pass with a DecodeError that carries an offset. The functions after
// Decode only read finished items, to count, select or print them, apart from DecodePeNumbers,
// which the PE parser also calls.
DecodeError::DecodeError(size_t offset, const std::string &what)
    : std::runtime_error("offset " + std::to_string(offset) + ": " + what), offset_(offset) {}

// Both characters are skipped when 0, so Esc E gives an empty prefix and Esc(19U gives "(". Escape
// compares this string to recognise the commands that change its state.
std::string PclCommand::prefix() const {
  std::string p;
  if (parameterized) p += parameterized;
  if (group) p += group;
  return p;
}

double PclCommand::number() const { return value.empty() ? 0.0 : std::strtod(value.c_str(), nullptr); }
// Conversion stops at the decimal point, so "12.7" gives 12 and "-0.5" gives 0.
long long PclCommand::integer() const { return value.empty() ? 0 : std::strtoll(value.c_str(), nullptr, 10); }

// An index past the end throws std::out_of_range, not DecodeError, because the command itself was
// well formed. A quoted parameter keeps its quotes and so converts to 0.
double HpglCommand::param(size_t i) const {
  if (i >= params.size()) throw std::out_of_range(mnemonic + ": no parameter " + std::to_string(i));
  return std::strtod(params[i].c_str(), nullptr);
}

long long HpglCommand::intParam(size_t i) const {
  if (i >= params.size()) throw std::out_of_range(mnemonic + ": no parameter " + std::to_string(i));
  return std::strtoll(params[i].c_str(), nullptr, 10);
}

namespace {

constexpr uint8_t kEsc = 0x1B;

bool IsDigitByte(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsAlphaByte(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Works for a single Run, which moves the items out. It holds a reference to the stream, so the
// bytes must outlive it.
class Decoder {
public:
  // An inflated body goes on from the PJL header of the stream it sits in.
  explicit Decoder(const Bytes &s, bool inflated = false) : s_(s), pjl_(inflated), inflated_(inflated) {}

  // Esc is tested first because it is a command in every mode handled here. HP-GL/2 comes before
  // PJL because Esc%0B sets hpgl_ without clearing pjl_, and a line feed there must count as an
  // HP-GL/2 separator. Each branch consumes at least one byte or throws, which is what ends the
  // loop.
  std::vector<Item> Run() {
    while (pos_ < s_.size()) {
      if (s_[pos_] == kEsc) {
        Escape();
      } else if (hpgl_) {
        HpglCommandAt();
      } else if (pjl_ && StartsWith("@PJL")) {
        PjlLine();
      } else if (pjl_ && (s_[pos_] == '\r' || s_[pos_] == '\n')) {
        ++pos_;  // blank line between PJL commands
      } else {
        // The first other byte ends PJL mode until the next UEL, so a later "@PJL" is plain text.
        pjl_ = false;
        TextRun();
      }
    }
    return std::move(items_);
  }

private:
  bool StartsWith(const char *text) const {
    size_t n = std::char_traits<char>::length(text);
    if (pos_ + n > s_.size()) return false;
    for (size_t i = 0; i < n; ++i)
      if (s_[pos_ + i] != static_cast<uint8_t>(text[i])) return false;
    return true;
  }

  // Reads a byte that the syntax requires; `what` names the unfinished construct in the message.
  uint8_t Next(const char *what) {
    if (pos_ >= s_.size()) throw DecodeError(pos_, std::string("stream ends inside ") + what);
    return s_[pos_++];
  }

  // Reads the line, then any data that belongs to it, and only then stores the item. A body that
  // follows the line becomes items of its own after it.
  void PjlLine() {
    Item item(Item::Pjl);
    item.offset = pos_;
    size_t end = pos_;
    while (end < s_.size() && s_[end] != '\n') {
      if (s_[end] == kEsc) throw DecodeError(end, "escape inside a PJL line");
      ++end;
    }
    if (end >= s_.size()) throw DecodeError(pos_, "PJL line without its line feed");
    size_t textEnd = end;
    if (textEnd > pos_ && s_[textEnd - 1] == '\r') --textEnd;
    item.pjl.assign(s_.begin() + pos_, s_.begin() + textEnd);
    pos_ = end + 1;
    // What follows ENTER belongs to the chosen language, so line breaks there are no longer
    // skipped as blank PJL lines.
    if (item.pjl.rfind("@PJL ENTER", 0) == 0) pjl_ = false;
    size_t size = item.pjl.find(" SIZE=");
    if (size != std::string::npos) {
      // A resource write: exactly n bytes follow the line.
      char *stop = nullptr;
      // The 6 is the length of " SIZE=". If strtoll stops where it started, no number was there.
      long long n = std::strtoll(item.pjl.c_str() + size + 6, &stop, 10);
      if (stop == item.pjl.c_str() + size + 6 || n < 0) throw DecodeError(item.offset, "SIZE= without a count");
      // n is known not to be negative here, so the cast keeps its value. pos_ is at most the
      // stream size, so the subtraction cannot wrap.
      if (static_cast<unsigned long long>(n) > s_.size() - pos_)
        throw DecodeError(item.offset, "resource write of " + std::to_string(n) + " bytes runs past the stream");
      item.data.assign(s_.begin() + pos_, s_.begin() + pos_ + n);
      pos_ += n;
    } else if (item.pjl.rfind("@PJL QELWRITE", 0) == 0) {
      // Without a byte count the data runs up to the next UEL. The UEL itself stays unread, so Run
      // decodes it as its own item and switches the mode.
      size_t uel = NextUel();
      item.data.assign(s_.begin() + pos_, s_.begin() + uel);
      pos_ = uel;
    }
    // These tests and the offset must be taken before the item is moved into items_, because its
    // text cannot be relied on afterwards.
    bool postscript = item.pjl.rfind("@PJL ENTER LANGUAGE=POSTSCRIPT", 0) == 0;
    bool filter = item.pjl.rfind("@PJL QELSETFILTER", 0) == 0;
    size_t lineOffset = item.offset;
    items_.push_back(std::move(item));
    if (postscript) {
      Item body(Item::PostScript);
      body.offset = pos_;
      // Only the full UEL sequence ends the body, so a lone Esc byte inside the PostScript stays
      // part of it.
      size_t uel = NextUel();
      body.body.assign(s_.begin() + pos_, s_.begin() + uel);
      pos_ = uel;
      items_.push_back(std::move(body));
    }
    if (filter) FilteredBody(lineOffset);
  }

  // The blocks after a filter line, then the items of the body they stand
  // for. A filter inside an inflated body is not followed.
  void FilteredBody(size_t lineOffset) {
    if (inflated_) throw DecodeError(lineOffset, "a filter inside a filtered body");
    size_t end = 0;
    const qxlmontest::DecodedBody d = qxlmontest::DecodeBlocks(std::string(s_.begin() + pos_, s_.end()), end);
    // pos_ has not moved yet, so a framing or inflating error is reported at the first block's
    // header, whichever block failed.
    if (!d.error.empty()) throw DecodeError(pos_, "filtered body: " + d.error);
    for (const qxlmontest::Block &b : d.blocks) {
      Item block(Item::Block);
      block.offset = pos_;
      block.blockType = b.type;
      block.data.assign(b.payload.begin(), b.payload.end());
      block.body.assign(b.input.begin(), b.input.end());
      // Steps over the 8-byte header and the payload as framed, not the inflated size. A stored
      // block of 40 bytes moves pos_ by 48.
      pos_ += 8 + b.payload.size();
      items_.push_back(std::move(block));
    }
    Item last(Item::EndBlock);
    last.offset = pos_;
    // The end block is a header with no payload.
    pos_ += 8;
    items_.push_back(std::move(last));
    std::vector<Item> inner;
    try {
      // The blocks are joined before decoding, so a command may run across a block boundary. The
      // inner decoder has its own position and modes; this one goes on after the end block with
      // its modes unchanged.
      inner = Decoder(Bytes(d.body.begin(), d.body.end()), true).Run();
    } catch (const DecodeError &e) {
      // The inner message already starts with its offset in the inflated body. The outer offset
      // points at the end block, so the text holds both positions.
      throw DecodeError(last.offset, std::string("in the body the blocks stand for, ") + e.what());
    }
    for (Item &i : inner) {
      i.inflated = true;
      items_.push_back(std::move(i));
    }
  }

  // Where the next universal exit language escape starts (the stream's end
  // when there is none).
  size_t NextUel() const {
    static const char kUel[] = "\x1B%-12345X";
    // sizeof counts the terminating NUL of the literal, which is not part of the sequence, hence
    // the - 1.
    auto it = std::search(s_.begin() + pos_, s_.end(), kUel, kUel + sizeof kUel - 1);
    return size_t(it - s_.begin());
  }

  // Everything up to the next Esc is one run, including line ends and form feeds, which
  // CountFormFeeds and Describe look for later.
  void TextRun() {
    Item item(Item::Text);
    item.offset = pos_;
    while (pos_ < s_.size() && s_[pos_] != kEsc) item.text.push_back(s_[pos_++]);
    items_.push_back(std::move(item));
  }

  // Handles one whole escape. A combined one yields an item per parameter: Esc*p100x200Y gives
  // *p100X at the offset of the Esc and *p200Y, marked combined, at the offset of its first digit.
  void Escape() {
    size_t start = pos_++;
    uint8_t c = Next("an escape");
    if (c >= 0x30 && c <= 0x7E) {  // two-character escape
      Item item(Item::Pcl);
      item.offset = start;
      item.pcl.letter = static_cast<char>(c);
      // A reset also leaves HP-GL/2, so the bytes after it are read as PCL again.
      if (c == 'E') hpgl_ = false;
      items_.push_back(std::move(item));
      return;
    }
    if (c < 0x21 || c > 0x2F) throw DecodeError(start, "byte after Esc is neither a command nor a prefix");
    char group = 0;
    // The group is optional: in Esc(19U a digit follows the prefix directly. It is read once and
    // shared by each parameter of the escape.
    if (pos_ < s_.size() && s_[pos_] >= 0x60 && s_[pos_] <= 0x7E) group = static_cast<char>(s_[pos_++]);
    bool first = true;
    for (;;) {
      Item item(Item::Pcl);
      item.offset = first ? start : pos_;
      item.pcl.parameterized = static_cast<char>(c);
      item.pcl.group = group;
      item.pcl.combined = !first;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) item.pcl.value += static_cast<char>(s_[pos_++]);
      bool digits = false;
      while (pos_ < s_.size() && IsDigitByte(s_[pos_])) {
        item.pcl.value += static_cast<char>(s_[pos_++]);
        digits = true;
      }
      if (pos_ < s_.size() && s_[pos_] == '.') {
        item.pcl.value += static_cast<char>(s_[pos_++]);
        while (pos_ < s_.size() && IsDigitByte(s_[pos_])) {
          item.pcl.value += static_cast<char>(s_[pos_++]);
          digits = true;
        }
      }
      // An absent value is allowed, as in Esc*rC, but a lone sign or point is not.
      if (!item.pcl.value.empty() && !digits) throw DecodeError(pos_, "escape value without digits");
      uint8_t letter = Next("an escape");
      bool last;
      // The case of the letter decides whether the escape goes on. Upper case ends it; lower case
      // means another parameter follows, and is folded so that callers compare one form: 'x'
      // (0x78) becomes 'X' (0x58).
      if (letter >= 0x40 && letter <= 0x5E) {
        last = true;
      } else if (letter >= 0x60 && letter <= 0x7E) {
        last = false;
        letter = static_cast<uint8_t>(letter - 0x20);
      } else {
        throw DecodeError(pos_ - 1, "escape not ended by a parameter character");
      }
      item.pcl.letter = static_cast<char>(letter);
      std::string prefix = item.pcl.prefix();
      // These parameters are followed by as many raw bytes as their value says. They must be taken
      // out here, or an Esc or a letter inside them would be read as a command. The test comes
      // after the folding, so a lower-case w has its payload too, and the next parameter is read
      // behind it.
      if (letter == 'W' || (prefix == "&p" && letter == 'X')) {
        long long count = item.pcl.integer();
        // A negative or fractional count is refused. A missing value counts as 0 and takes no
        // payload.
        if (count < 0 || item.pcl.value.find('.') != std::string::npos)
          throw DecodeError(item.offset, "payload length is not a count");
        if (static_cast<unsigned long long>(count) > s_.size() - pos_)
          throw DecodeError(item.offset, "payload of " + std::to_string(count) + " bytes runs past the stream");
        item.pcl.data.assign(s_.begin() + pos_, s_.begin() + pos_ + count);
        pos_ += count;
      }
      // The value is compared as text. The kind changes to Uel, so PclCommands leaves this escape
      // out; the stream is then back at PJL level, whatever mode it was in.
      if (prefix == "%" && letter == 'X' && item.pcl.value == "-12345") {
        item.kind = Item::Uel;
        hpgl_ = false;
        pjl_ = true;
      } else if (prefix == "%" && letter == 'B') {
        // Any value before the B enters HP-GL/2, and any value before the A leaves it.
        hpgl_ = true;
      } else if (prefix == "%" && letter == 'A') {
        hpgl_ = false;
      }
      items_.push_back(std::move(item));
      if (last) return;
      first = false;
    }
  }

  // HP-GL/2: separators between commands, then a two-letter mnemonic.
  void HpglCommandAt() {
    uint8_t c = s_[pos_];
    if (c == ';' || c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == ',') {
      ++pos_;
      return;
    }
    if (!IsAlphaByte(c)) throw DecodeError(pos_, "HP-GL/2 command expected");
    Item item(Item::Hpgl);
    item.offset = pos_;
    HpglCommand &cmd = item.hpgl;
    cmd.mnemonic += static_cast<char>(std::toupper(s_[pos_++]));
    uint8_t c2 = Next("an HP-GL/2 mnemonic");
    if (!IsAlphaByte(c2)) throw DecodeError(pos_ - 1, "HP-GL/2 mnemonic of one letter");
    cmd.mnemonic += static_cast<char>(std::toupper(c2));
    // Labels, PE data and the character of DT or SM may hold bytes that the general parameter
    // syntax would reject or take for the next mnemonic, so each has its own reader.
    if (cmd.mnemonic == "LB") {
      Label(cmd);
    } else if (cmd.mnemonic == "PE") {
      Pe(cmd);
    } else if (cmd.mnemonic == "DT" || cmd.mnemonic == "SM") {
      CharacterParameter(cmd);
    } else {
      Parameters(cmd);
    }
    // Bit 0 of the mode selects two-byte labels: LM1 turns them on, LM0 off. Label reads the flag
    // at the next LB.
    if (cmd.mnemonic == "LM" && !cmd.params.empty()) twoByteLabels_ = (cmd.intParam(0) & 1) != 0;
    items_.push_back(std::move(item));
  }

  // A semicolon is consumed and marks the command as terminated. A letter or an Esc ends it too
  // but stays unread, since it starts the next command. The end of the stream also ends it without
  // error.
  void Parameters(HpglCommand &cmd) {
    for (;;) {
      if (pos_ >= s_.size()) return;
      uint8_t c = s_[pos_];
      if (c == ' ' || c == ',') {
        ++pos_;
      } else if (c == ';') {
        ++pos_;
        cmd.terminated = true;
        return;
      } else if (c == kEsc || IsAlphaByte(c)) {
        return;
      } else if (c == '"') {
        size_t start = pos_++;
        while (pos_ < s_.size() && s_[pos_] != '"') ++pos_;
        if (pos_ >= s_.size()) throw DecodeError(start, "quoted HP-GL/2 parameter without its end");
        // Both quotes are kept, so the parameter appears as it was written.
        cmd.params.emplace_back(s_.begin() + start, s_.begin() + pos_ + 1);
        ++pos_;
      } else if (IsDigitByte(c) || c == '-' || c == '+' || c == '.') {
        // A sign is accepted only as the first character, so "10-5" without a separator splits
        // into "10" and "-5".
        std::string number(1, static_cast<char>(c));
        ++pos_;
        while (pos_ < s_.size() && (IsDigitByte(s_[pos_]) || s_[pos_] == '.')) number += static_cast<char>(s_[pos_++]);
        if (number.find_first_of("0123456789") == std::string::npos)
          throw DecodeError(pos_ - number.size(), "HP-GL/2 number without digits");
        if (std::count(number.begin(), number.end(), '.') > 1)
          throw DecodeError(pos_ - number.size(), "HP-GL/2 number with two points");
        cmd.params.push_back(std::move(number));
      } else {
        throw DecodeError(pos_, "unexpected byte in the parameters of " + cmd.mnemonic);
      }
    }
  }

  // DT and SM take a character first; DT's character becomes the label end.
  void CharacterParameter(HpglCommand &cmd) {
    uint8_t c = Next(cmd.mnemonic.c_str());
    if (c == ';') {
      cmd.terminated = true;
      // DT without a character restores the default terminator, 0x03.
      if (cmd.mnemonic == "DT") labelEnd_ = 0x03;
      return;
    }
    cmd.params.emplace_back(1, static_cast<char>(c));
    if (cmd.mnemonic == "DT") labelEnd_ = c;
    Parameters(cmd);
  }

  void Label(HpglCommand &cmd) {
    size_t start = pos_;
    // Bytes are taken in pairs, and only a zero high byte with the terminator as low byte ends the
    // label. A terminator value in any other pair is text. A single byte left over counts as a
    // missing terminator.
    if (twoByteLabels_) {
      for (;;) {
        if (pos_ + 2 > s_.size()) throw DecodeError(start, "two-byte label without its terminator");
        uint8_t hi = s_[pos_], lo = s_[pos_ + 1];
        pos_ += 2;
        if (hi == 0 && lo == labelEnd_) return;
        cmd.label.push_back(hi);
        cmd.label.push_back(lo);
      }
    }
    // Everything but the terminator is label text, including ';' and Esc, which would end other
    // commands.
    for (;;) {
      if (pos_ >= s_.size()) throw DecodeError(start, "label without its terminator");
      uint8_t c = s_[pos_++];
      if (c == labelEnd_) return;
      cmd.label.push_back(c);
    }
  }

  // Splits PE data into tokens. digits collects the bytes of the number in progress, and
  // pendingOperand holds the kind the next finished number gets, so ':' followed by a number gives
  // one SelectPen token with that value.
  void Pe(HpglCommand &cmd) {
    size_t start = pos_;
    bool sevenBit = false;
    Bytes digits;
    PeToken::Kind pendingOperand = PeToken::Number;
    auto finishNumber = [&](long long v) {
      PeToken t;
      t.kind = pendingOperand;
      t.value = v;
      cmd.pe.push_back(t);
      pendingOperand = PeToken::Number;
    };
    for (;;) {
      if (pos_ >= s_.size() || s_[pos_] == kEsc) throw DecodeError(start, "PE without its ';'");
      uint8_t c = s_[pos_++];
      if (c == ';') {
        // Neither a half-read number nor a ':' or '>' still waiting for its operand may be cut off
        // by the semicolon.
        if (!digits.empty() || pendingOperand != PeToken::Number)
          throw DecodeError(pos_ - 1, "PE ends inside a number");
        cmd.terminated = true;
        return;
      }
      // Flags count only between numbers. Their codes lie below 63, the lowest digit code, so
      // inside a number they fail the alphabet check below.
      if (digits.empty() && pendingOperand == PeToken::Number) {
        if (c == '<') { cmd.pe.push_back({PeToken::PenUp, 0}); continue; }
        if (c == '=') { cmd.pe.push_back({PeToken::Absolute, 0}); continue; }
        if (c == '7') { cmd.pe.push_back({PeToken::SevenBit, 0}); sevenBit = true; continue; }
        if (c == ':') { pendingOperand = PeToken::SelectPen; continue; }
        if (c == '>') { pendingOperand = PeToken::FractionBits; continue; }
      }
      // These ranges must match those in DecodePeNumbers. digits is handed over exactly when one
      // number is complete, which is why at(0) finds a value.
      bool terminator = sevenBit ? (c >= 95 && c <= 126) : (c >= 191 && c <= 254);
      bool continuing = sevenBit ? (c >= 63 && c <= 94) : (c >= 63 && c <= 126);
      if (!terminator && !continuing) throw DecodeError(pos_ - 1, "byte outside the PE alphabet");
      digits.push_back(c);
      if (terminator) {
        finishNumber(DecodePeNumbers(digits, sevenBit).at(0));
        digits.clear();
      }
    }
  }

  const Bytes &s_;
  size_t pos_ = 0;
  bool hpgl_ = false;
  bool pjl_ = false;
  bool inflated_ = false;
  bool twoByteLabels_ = false;
  // Set by DT and read by LB; 0x03 until a DT changes it.
  uint8_t labelEnd_ = 0x03;
  std::vector<Item> items_;
};

// The backslash is escaped as well, as \x5c, so a real one cannot be mistaken for the start of an
// escaped byte.
std::string Printable(const Bytes &bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
}

} // namespace

std::vector<Item> Decode(const Bytes &stream) { return Decoder(stream).Run(); }

Bytes PostScriptProgram(const std::vector<Item> &items) {
  Bytes out;
  for (const Item &item : items)
    if (item.kind == Item::PostScript) out.insert(out.end(), item.body.begin(), item.body.end());
  return out;
}

// Matches only at the start of a line. "%%Pages: 2" does not count, because its 's' stands where
// the colon must be.
size_t CountPostScriptPages(const Bytes &program) {
  static const std::string kPage = "%%Page:";
  size_t pages = 0;
  for (size_t at = 0; at < program.size();) {
    if (program.size() - at >= kPage.size() && std::equal(kPage.begin(), kPage.end(), program.begin() + long(at)))
      ++pages;
    auto eol = std::find_if(program.begin() + long(at), program.end(), [](uint8_t c) { return c == '\n' || c == '\r'; });
    // After CR LF the next start is the LF, which acts as an empty line and matches nothing. At
    // the end of the data this steps past the size and ends the loop.
    at = size_t(eol - program.begin()) + 1;
  }
  return pages;
}

// Only Text items are searched, so a 0x0C byte inside a raster or font payload is not taken for a
// page end.
size_t CountFormFeeds(const std::vector<Item> &items) {
  size_t n = 0;
  for (const Item &item : items)
    if (item.kind == Item::Text)
      for (uint8_t b : item.text) n += b == '\f';
  return n;
}

// Digits come lowest first, and the lowest bit of the assembled value is the sign. In base 64,
// bytes 71 and 194 give digits 8 and 3: 8 + 3 * 64 = 200, even, so the result is 100. With 72
// first the sum is 201, odd, and the result is -100.
std::vector<long long> DecodePeNumbers(const Bytes &encoded, bool sevenBit) {
  std::vector<long long> out;
  unsigned long long value = 0;
  unsigned shift = 0;
  const unsigned bits = sevenBit ? 5 : 6;
  for (size_t i = 0; i < encoded.size(); ++i) {
    uint8_t c = encoded[i];
    bool terminator = sevenBit ? (c >= 95 && c <= 126) : (c >= 191 && c <= 254);
    bool continuing = sevenBit ? (c >= 63 && c <= 94) : (c >= 63 && c <= 126);
    if (!terminator && !continuing) throw DecodeError(i, "byte outside the PE alphabet");
    // Allows 10 digits in base 64 or 12 in base 32, 60 bits either way, so the shift stays within
    // the 64-bit value.
    if (shift > 56) throw DecodeError(i, "PE number too long");
    unsigned digit = terminator ? c - (sevenBit ? 95u : 191u) : c - 63u;
    value |= static_cast<unsigned long long>(digit) << shift;
    shift += bits;
    if (terminator) {
      long long magnitude = static_cast<long long>(value >> 1);
      out.push_back((value & 1) ? -magnitude : magnitude);
      value = 0;
      shift = 0;
    }
  }
  // shift rather than value shows that digits are pending, as those read so far may all be zero.
  if (shift != 0) throw DecodeError(encoded.size(), "PE number without its terminating character");
  return out;
}

std::string Describe(const Item &item) {
  switch (item.kind) {
  case Item::Uel:
    return "UEL";
  case Item::Pjl:
    return "PJL " + item.pjl + (item.data.empty() ? "" : " [" + std::to_string(item.data.size()) + " bytes]");
  case Item::PostScript:
    return "POSTSCRIPT [" + std::to_string(item.body.size()) + " bytes]";
  case Item::Block:
    return item.blockType == 1 ? "BLOCK deflated [" + std::to_string(item.data.size()) + " bytes, " +
                                     std::to_string(item.body.size()) + " inflated]"
                               : "BLOCK stored [" + std::to_string(item.data.size()) + " bytes]";
  case Item::EndBlock:
    return "END BLOCK";
  case Item::Text:
    return "TEXT " + Printable(item.text);
  case Item::Pcl: {
    std::string out = "PCL Esc" + item.pcl.prefix() + item.pcl.value + item.pcl.letter;
    if (!item.pcl.data.empty()) out += " [" + std::to_string(item.pcl.data.size()) + " bytes]";
    return out;
  }
  case Item::Hpgl: {
    std::string out = "HPGL " + item.hpgl.mnemonic;
    for (size_t i = 0; i < item.hpgl.params.size(); ++i) out += (i ? "," : "") + item.hpgl.params[i];
    if (item.hpgl.mnemonic == "LB") out += Printable(item.hpgl.label);
    for (const PeToken &t : item.hpgl.pe) {
      // Indexed by PeToken::Kind, so the order must follow that enum.
      static const char *const kNames[] = {"", "<", ":", ">", "=", "7"};
      out += std::string(" ") + kNames[t.kind];
      if (t.kind == PeToken::Number || t.kind == PeToken::SelectPen || t.kind == PeToken::FractionBits)
        out += std::to_string(t.value);
    }
    if (item.hpgl.terminated) out += ";";
    return out;
  }
  }
  return "?";
}

// Text is split at form feeds here instead of going through the single-item form, which would
// print them as \x0c. The page number runs on across items, and empty runs print no TEXT line.
std::string Describe(const std::vector<Item> &items) {
  std::string out;
  size_t pages = 0;
  for (const Item &item : items) {
    // The items of an inflated body are indented under its blocks.
    const std::string indent = item.inflated ? "  " : "";
    if (item.kind != Item::Text) {
      out += indent + Describe(item) + "\n";
      continue;
    }
    // A form feed in text ends a page: shown on a line of its own.
    Bytes run;
    for (uint8_t b : item.text) {
      if (b != '\f') {
        run.push_back(b);
        continue;
      }
      if (!run.empty()) out += indent + "TEXT " + Printable(run) + "\n";
      run.clear();
      out += indent + "FORM FEED (end of page " + std::to_string(++pages) + ")\n";
    }
    if (!run.empty()) out += indent + "TEXT " + Printable(run) + "\n";
  }
  return out;
}

std::vector<std::string> PjlLines(const std::vector<Item> &items) {
  std::vector<std::string> out;
  for (const Item &item : items)
    if (item.kind == Item::Pjl) out.push_back(item.pjl);
  return out;
}

std::vector<HpglCommand> HpglCommands(const std::vector<Item> &items) {
  std::vector<HpglCommand> out;
  for (const Item &item : items)
    if (item.kind == Item::Hpgl) out.push_back(item.hpgl);
  return out;
}

// Gives one entry per parameter of a combined escape, in stream order.
std::vector<PclCommand> PclCommands(const std::vector<Item> &items) {
  std::vector<PclCommand> out;
  for (const Item &item : items)
    if (item.kind == Item::Pcl) out.push_back(item.pcl);
  return out;
}

} // namespace qxdecode
