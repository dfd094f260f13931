// Test-only decoder of the printer streams the drivers write: PJL lines,
// PCL escapes (combined form, data payloads), HP-GL/2 commands (PE numbers,
// LB labels), raster rows of the compression methods 0-5, PCL soft-font
// headers and character descriptors, PostScript bodies, and the blocks of a
// body the language monitor filtered (deflated), inflated again. Malformed
// input is reported with its offset instead of being guessed at.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qxdecode {

using Bytes = std::vector<uint8_t>;

class DecodeError : public std::runtime_error {
public:
  DecodeError(size_t offset, const std::string &what);
  size_t offset() const { return offset_; }

private:
  size_t offset_;
};

// One PCL command. A combined escape (Esc*p100x200Y) gives one command per
// parameter, each with the same prefix. Two-character escapes (Esc E) have
// an empty group and value and the character as `letter`.
struct PclCommand {
  char parameterized = 0;  // 0x21-0x2F, or 0 for a two-character escape
  char group = 0;          // 0x60-0x7E, or 0 when the escape has none (Esc(19U)
  std::string value;       // as written: sign, digits, decimals
  char letter = 0;         // the parameter character, upper case
  bool combined = false;   // not the first parameter of its escape
  Bytes data;              // payload of W (and &p X) parameters

  // "*p", "(s", "%", "(" ...: parameterized character and group.
  std::string prefix() const;
  double number() const;     // the value as a number (0 when empty)
  long long integer() const; // the value's integer part
};

// One PE token: a number, or a flag of the PE command.
struct PeToken {
  enum Kind { Number, PenUp, SelectPen, FractionBits, Absolute, SevenBit } kind = Number;
  long long value = 0;  // Number, or the operand of SelectPen/FractionBits
};

struct HpglCommand {
  std::string mnemonic;             // upper case, two letters
  std::vector<std::string> params;  // numeric and other parameters as written
  Bytes label;                      // LB text without its terminator
  std::vector<PeToken> pe;          // PE contents
  bool terminated = false;          // ended by ';'

  double param(size_t i) const;
  long long intParam(size_t i) const;
};

// After a PJL QELSETFILTER line the body comes as blocks (8-byte header:
// 00 08, type, length) up to an end block; the items of the body they stand
// for follow the end block, marked `inflated`.
struct Item {
  enum Kind { Uel, Pjl, Pcl, Text, Hpgl, PostScript, Block, EndBlock } kind;
  explicit Item(Kind k) : kind(k) {}
  size_t offset = 0;      // of the item's first byte; for an inflated item, in the body the blocks stand for
  bool inflated = false;  // an item of the body a filter's blocks stand for
  std::string pjl;    // Pjl: the line without its end
  Bytes data;         // Pjl: a resource write's SIZE=n bytes, a QELWRITE's data up to the next UEL;
                      // Block: the payload as framed
  Bytes body;         // PostScript: everything after ENTER LANGUAGE=POSTSCRIPT up to the next UEL;
                      // Block: the bytes it stands for (stored, or inflated)
  uint16_t blockType = 0;  // Block: 0 stored, 1 deflated
  PclCommand pcl;     // Pcl
  Bytes text;         // Text: printable bytes in PCL
  HpglCommand hpgl;   // Hpgl
};

// Decodes a whole stream. Throws DecodeError on malformed input: an escape
// cut short, a payload longer than the stream, an unknown byte where a
// command must start, a label or PE without its end.
std::vector<Item> Decode(const Bytes &stream);
inline std::vector<Item> Decode(const std::string &stream) {
  return Decode(Bytes(stream.begin(), stream.end()));
}

// Form feeds in the stream's text: the pages it ejects.
size_t CountFormFeeds(const std::vector<Item> &items);

// The PostScript of the job: the bodies after ENTER LANGUAGE=POSTSCRIPT,
// inflated ones included, joined; empty when the job has none.
Bytes PostScriptProgram(const std::vector<Item> &items);
// The pages a PostScript program announces: its "%%Page:" comment lines.
size_t CountPostScriptPages(const Bytes &program);

// One line per item, for messages and dumps; the list form shows each form
// feed of a text run on a line of its own as the end of a page.
std::string Describe(const Item &item);
std::string Describe(const std::vector<Item> &items);

// Decodes the base-64 (or, with sevenBit, base-32) numbers of PE text.
std::vector<long long> DecodePeNumbers(const Bytes &encoded, bool sevenBit = false);

// PackBits (TIFF) on units of pixelBytes bytes; the output is not cut.
Bytes DecodePackBits(const Bytes &in, size_t pixelBytes = 1);
// Delta row (method 3) applied to a copy of seed, cut to seed's size.
Bytes DecodeDeltaRow(const Bytes &in, const Bytes &seed);

// Rows of a raster area.
struct RasterImage {
  size_t offset = 0;        // of the start-raster command
  long long startMode = 0;  // Esc*r<mode>A
  long long height = -1;    // Esc*r#t in force (-1: none)
  long long widthPixels = -1;
  size_t rowBytes = 0;
  int compression = 0;      // last Esc*b#M
  bool pixelPackBits = false;  // Esc/b#M: method-2 items on 3-byte pixels
  long long cursorX = -1;   // PCL cursor in dots (Esc*p#X, Esc*p#Y) at the
  long long cursorY = -1;   // start; -1 when none was set
  std::vector<Bytes> rows;  // each cut or padded to rowBytes
};

// Walks a decoded stream and decodes every raster area (Esc*r#A ... Esc*rC
// or Esc*rB). bitsPerPixel gives the row width in bytes from the raster width.
std::vector<RasterImage> ExtractRaster(const std::vector<Item> &items, int bitsPerPixel = 1);

// PCL soft-font header (Esc)s#W payload).
struct FontSegment {
  std::string id;  // two characters, "" for the null segment
  Bytes data;
};
struct SoftFontHeader {
  unsigned descriptorSize = 0, format = 0, fontType = 0;
  unsigned orientation = 0, spacing = 0, symbolSet = 0, pitch = 0, height = 0;
  unsigned styleLsb = 0, strokeWeight = 0, typeface = 0, serifStyle = 0;
  unsigned firstCode = 0, lastCode = 0, pitchExtended = 0, heightExtended = 0;
  std::string fontName;  // bytes 48-63 without NUL padding
  Bytes raw;
  std::vector<FontSegment> segments;  // formats 15 and 16, in order, null one last
};
// Checks the descriptor size against the format, the segment chain and the
// checksum over bytes 64 on.
SoftFontHeader ParseSoftFontHeader(const Bytes &payload);

// One character of a soft font, joined from its Esc(s#W blocks.
struct SoftFontCharacter {
  unsigned format = 0;  // 4 bitmap, 15 TrueType
  unsigned charClass = 0;
  // Bitmap
  int leftOffset = 0, topOffset = 0;
  unsigned width = 0, height = 0;
  int deltaX = 0;
  std::vector<Bytes> rows;  // decoded (class 1 or 2), (width + 7) / 8 bytes each
  // TrueType
  unsigned glyphIndex = 0;
  Bytes glyphData;
};
// Parses one character from its first block and any continuation blocks.
SoftFontCharacter ParseSoftFontCharacter(const std::vector<Bytes> &blocks);

// A soft font as downloaded: the header of each Esc)s#W and the characters
// of the following Esc*c#E / Esc(s#W groups, keyed by the font id in force.
struct SoftFontDownload {
  long long fontId = -1;
  SoftFontHeader header;
  struct Char {
    long long code;
    SoftFontCharacter character;
  };
  std::vector<Char> characters;
  bool deleted = false;  // Esc*c2F with this id in force
};
std::vector<SoftFontDownload> ExtractSoftFonts(const std::vector<Item> &items);

// Items of one kind, for compact assertions.
std::vector<std::string> PjlLines(const std::vector<Item> &items);
std::vector<HpglCommand> HpglCommands(const std::vector<Item> &items);
std::vector<PclCommand> PclCommands(const std::vector<Item> &items);

} // namespace qxdecode
