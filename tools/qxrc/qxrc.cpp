// qxrc: the resource compiler. Turns a resource script into a C++ source that
// defines the module's resource table (see platform/src/rsrc_format.h).
//
//   qxrc SCRIPT OUTPUT.cpp [DEPFILE]
//
// Script format (UTF-8, one statement per line, "//" starts a comment):
//   define NAME VALUE              a symbol usable wherever a number is
//   language LANGID [SUBLANG]      language of the resources that follow
//                                  (default 0x0409); with two numbers the
//                                  LANGID is made from primary and sub id
//   strings ... end                string table: lines  ID "text"
//   dialog NAME X Y CX CY ... end  DLGTEMPLATEEX; lines inside:
//       style EXPR | exstyle EXPR | helpid EXPR | caption "text"
//       font POINTS WEIGHT ITALIC CHARSET "face"   (sets DS_SETFONT)
//       menu NAME | class NAME
//       control CLASS TEXT ID X Y CX CY STYLE [EXSTYLE [HELPID]]
//     CLASS is button, edit, static, listbox, scrollbar or combobox (the
//     predefined ordinals 0x80-0x85), a number (an ordinal) or "a class name";
//     TEXT is "text" or a number (an ordinal, e.g. an icon id). Styles are
//     written exactly as given: nothing is added to them.
//   bitmap NAME "file.bmp"         packed DIB (the file header dropped)
//   icon NAME "file.ico"           RT_GROUP_ICON NAME plus one RT_ICON each
//   cursor NAME "file.cur"         RT_GROUP_CURSOR NAME plus one RT_CURSOR each
//   data TYPE NAME "file"          raw data of any type from a file
//   data TYPE NAME hex "0a0b..."   raw data written in hexadecimal
//   data TYPE NAME text "..."      raw data: the string's characters as bytes
//                                  (each below 0x100; no zero is added)
//   include "file.qxrc"            the statements of another script
//   version [NAME] ... end         VS_VERSIONINFO; lines inside:
//       fileversion A B C D | productversion A B C D | flagsmask EXPR
//       flags EXPR | os EXPR | filetype EXPR | filesubtype EXPR
//       strings LANG CODEPAGE ... end   with lines  "Key" "Value"
//       translation LANG CODEPAGE [LANG CODEPAGE ...]
// NAME is a number or symbol (an integer id) or "a name"; TYPE is a number,
// a keyword (cursor bitmap icon menu dialog string fontdir font accelerator
// rcdata messagetable group_cursor group_icon version dlginclude html
// manifest) or "a type name". EXPR is numbers and known style symbols joined
// by '|'. Strings take the escapes \\ \" \n \r \t \0 \xHH \uHHHH.
#include "internal.h"
#include "rsrc_format.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Token {
  bool quoted = false;
  std::string text;     // the word, or the string's UTF-8 text
  std::u16string wide;  // the string's UTF-16 text
};

struct Line {
  int number = 0;
  std::string source;  // the script the line comes from, when included
  std::vector<Token> tokens;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<Line> Tokenize(const std::string &text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    line.number = number;
    size_t i = 0;
    while (i < raw.size()) {
      char c = raw[i];
      if (c == ' ' || c == '\t') {
        ++i;
        continue;
      }
      if (c == '/' && i + 1 < raw.size() && raw[i + 1] == '/') break;
      Token t;
      if (c == '"') {
        t.quoted = true;
        ++i;
        std::u16string w;
        std::string pending; // UTF-8 bytes not yet converted
        auto flush = [&] {
          w += plat::FromUtf8(pending);
          pending.clear();
        };
        bool closed = false;
        while (i < raw.size()) {
          char d = raw[i++];
          if (d == '"') {
            closed = true;
            break;
          }
          if (d != '\\') {
            pending += d;
            continue;
          }
          if (i >= raw.size()) break;
          char e = raw[i++];
          flush();
          switch (e) {
          case 'n': w += u'\n'; break;
          case 'r': w += u'\r'; break;
          case 't': w += u'\t'; break;
          case '0': w += u'\0'; break;
          case '\\': w += u'\\'; break;
          case '"': w += u'"'; break;
          case 'x':
          case 'u': {
            int digits = e == 'x' ? 2 : 4;
            uint32_t v = 0;
            for (int k = 0; k < digits; ++k) {
              int h = i < raw.size() ? HexDigit(raw[i]) : -1;
              if (h < 0) throw Error("line " + std::to_string(number) + ": bad \\" + e + " escape");
              v = v * 16 + uint32_t(h);
              ++i;
            }
            w += char16_t(v);
            break;
          }
          default: throw Error("line " + std::to_string(number) + ": unknown escape \\" + e);
          }
        }
        if (!closed) throw Error("line " + std::to_string(number) + ": unterminated string");
        flush();
        t.wide = w;
        for (char16_t ch : w) t.text += ch < 0x80 ? char(ch) : '?';
      } else {
        size_t j = i;
        while (j < raw.size() && raw[j] != ' ' && raw[j] != '\t') ++j;
        t.text = raw.substr(i, j - i);
        i = j;
      }
      line.tokens.push_back(std::move(t));
    }
    if (!line.tokens.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

const std::map<std::string, uint32_t> &KnownSymbols() {
  static const std::map<std::string, uint32_t> table = {
      {"WS_OVERLAPPED", 0}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000}, {"WS_MINIMIZE", 0x20000000},
      {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000},
      {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000}, {"WS_CAPTION", 0x00C00000},
      {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000}, {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000},
      {"WS_SYSMENU", 0x00080000}, {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
      {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
      {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4}, {"WS_EX_TOPMOST", 0x8}, {"WS_EX_ACCEPTFILES", 0x10},
      {"WS_EX_TRANSPARENT", 0x20}, {"WS_EX_TOOLWINDOW", 0x80}, {"WS_EX_WINDOWEDGE", 0x100},
      {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_CONTEXTHELP", 0x400}, {"WS_EX_RIGHT", 0x1000},
      {"WS_EX_CONTROLPARENT", 0x10000}, {"WS_EX_STATICEDGE", 0x20000}, {"WS_EX_APPWINDOW", 0x40000},
      {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8}, {"DS_NOFAILCREATE", 0x10},
      {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80}, {"DS_NOIDLEMSG", 0x100},
      {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800}, {"DS_CENTERMOUSE", 0x1000},
      {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x48},
      {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
      {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
      {"BS_USERBUTTON", 0x8}, {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20},
      {"BS_ICON", 0x40}, {"BS_BITMAP", 0x80}, {"BS_LEFT", 0x100}, {"BS_RIGHT", 0x200}, {"BS_CENTER", 0x300},
      {"BS_TOP", 0x400}, {"BS_BOTTOM", 0x800}, {"BS_VCENTER", 0xC00}, {"BS_MULTILINE", 0x2000},
      {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
      {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4}, {"ES_UPPERCASE", 0x8},
      {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
      {"ES_NOHIDESEL", 0x100}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
      {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3}, {"SS_BLACKRECT", 0x4},
      {"SS_GRAYRECT", 0x5}, {"SS_WHITERECT", 0x6}, {"SS_BLACKFRAME", 0x7}, {"SS_GRAYFRAME", 0x8},
      {"SS_WHITEFRAME", 0x9}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_OWNERDRAW", 0xD},
      {"SS_BITMAP", 0xE}, {"SS_ETCHEDHORZ", 0x10}, {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12},
      {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200}, {"SS_SUNKEN", 0x1000},
      {"CBS_SIMPLE", 0x1}, {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3}, {"CBS_OWNERDRAWFIXED", 0x10},
      {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_SORT", 0x100}, {"CBS_HASSTRINGS", 0x200},
      {"CBS_NOINTEGRALHEIGHT", 0x400}, {"CBS_DISABLENOSCROLL", 0x800},
      {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_NOREDRAW", 0x4}, {"LBS_MULTIPLESEL", 0x8},
      {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_HASSTRINGS", 0x40}, {"LBS_USETABSTOPS", 0x80},
      {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_EXTENDEDSEL", 0x800}, {"LBS_DISABLENOSCROLL", 0x1000},
      {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1},
      {"TBS_HORZ", 0x0}, {"TBS_AUTOTICKS", 0x1}, {"TBS_VERT", 0x2}, {"TBS_TOP", 0x4}, {"TBS_BOTH", 0x8},
      {"TBS_NOTICKS", 0x10},
      {"UDS_WRAP", 0x1}, {"UDS_SETBUDDYINT", 0x2}, {"UDS_ALIGNRIGHT", 0x4}, {"UDS_ALIGNLEFT", 0x8},
      {"UDS_AUTOBUDDY", 0x10}, {"UDS_ARROWKEYS", 0x20}, {"UDS_HORZ", 0x40}, {"UDS_NOTHOUSANDS", 0x80},
      {"LVS_REPORT", 0x1}, {"LVS_SINGLESEL", 0x4}, {"LVS_SHOWSELALWAYS", 0x8}, {"LVS_NOSORTHEADER", 0x8000},
      {"DTS_UPDOWN", 0x1}, {"DTS_SHOWNONE", 0x2}, {"DTS_LONGDATEFORMAT", 0x4}, {"DTS_TIMEFORMAT", 0x9},
      {"VS_FF_DEBUG", 0x1}, {"VS_FF_PRERELEASE", 0x2}, {"VS_FF_PATCHED", 0x4}, {"VS_FF_PRIVATEBUILD", 0x8},
      {"VS_FF_INFOINFERRED", 0x10}, {"VS_FF_SPECIALBUILD", 0x20}, {"VS_FFI_FILEFLAGSMASK", 0x3F},
      {"VOS_NT_WINDOWS32", 0x40004}, {"VOS__WINDOWS32", 0x4}, {"VFT_APP", 0x1}, {"VFT_DLL", 0x2},
      {"VFT_DRV", 0x3}, {"VFT2_DRV_PRINTER", 0x1},
  };
  return table;
}

const std::map<std::string, uint32_t> &TypeKeywords() {
  static const std::map<std::string, uint32_t> table = {
      {"cursor", 1}, {"bitmap", 2}, {"icon", 3}, {"menu", 4}, {"dialog", 5}, {"string", 6},
      {"fontdir", 7}, {"font", 8}, {"accelerator", 9}, {"rcdata", 10}, {"messagetable", 11},
      {"group_cursor", 12}, {"group_icon", 14}, {"version", 16}, {"dlginclude", 17}, {"html", 23},
      {"manifest", 24}};
  return table;
}

// A type or name: an integer id or an upper-case name.
struct Id {
  uint32_t id = 0;
  std::u16string name;
  bool operator<(const Id &o) const {
    return std::make_tuple(id == 0 ? 0 : 1, name, id) < std::make_tuple(o.id == 0 ? 0 : 1, o.name, o.id);
  }
  bool operator==(const Id &o) const { return id == o.id && name == o.name; }
};

struct Resource {
  Id type;
  Id name;
  uint16_t lang = 0;
  Bytes data;
};

void Put16(Bytes &b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes &b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutWide(Bytes &b, const std::u16string &s) {
  for (char16_t c : s) Put16(b, c);
  Put16(b, 0);
}
void Align(Bytes &b, size_t to) {
  while (b.size() % to) b.push_back(0);
}
void Patch16(Bytes &b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

std::u16string Upper(std::u16string s) {
  for (auto &c : s)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return s;
}

class Compiler {
public:
  Compiler(std::string script) : script_(std::move(script)) {
    size_t slash = script_.find_last_of('/');
    dir_ = slash == std::string::npos ? std::string(".") : script_.substr(0, slash);
  }

  void Run() {
    std::string text = ReadFile(script_, false);
    deps_.push_back(script_);
    lines_ = Tokenize(text);
    Includes(lines_, script_, 0);
    while (pos_ < lines_.size()) Statement();
  }

  Bytes Table() const {
    std::vector<const Resource *> sorted;
    for (auto &r : resources_) sorted.push_back(&r);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Resource *a, const Resource *b) {
      return std::make_tuple(a->type, a->name, a->lang) < std::make_tuple(b->type, b->name, b->lang);
    });
    for (size_t i = 1; i < sorted.size(); ++i)
      if (sorted[i]->type == sorted[i - 1]->type && sorted[i]->name == sorted[i - 1]->name &&
          sorted[i]->lang == sorted[i - 1]->lang)
        throw Error("resource defined twice: " + Describe(*sorted[i]));
    Bytes blob(sizeof(qxrsrc::Header) + sorted.size() * sizeof(qxrsrc::Entry), 0);
    std::map<std::u16string, uint32_t> names;
    auto field = [&](const Id &id) -> uint32_t {
      if (id.id) return id.id;
      auto it = names.find(id.name);
      if (it != names.end()) return it->second;
      Align(blob, 2);
      uint32_t off = uint32_t(blob.size());
      Put16(blob, uint32_t(id.name.size()));
      for (char16_t c : id.name) Put16(blob, c);
      names[id.name] = off | qxrsrc::kNameFlag;
      return off | qxrsrc::kNameFlag;
    };
    std::vector<qxrsrc::Entry> entries;
    for (auto *r : sorted) {
      qxrsrc::Entry e{};
      e.type = field(r->type);
      e.name = field(r->name);
      e.lang = r->lang;
      entries.push_back(e);
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
      Align(blob, 8);
      entries[i].dataOffset = uint32_t(blob.size());
      entries[i].dataSize = uint32_t(sorted[i]->data.size());
      blob.insert(blob.end(), sorted[i]->data.begin(), sorted[i]->data.end());
    }
    Align(blob, 16);
    qxrsrc::Header h{qxrsrc::kMagic, qxrsrc::kVersion, uint32_t(blob.size()), uint32_t(entries.size()),
                     uint32_t(sizeof(qxrsrc::Header))};
    std::memcpy(blob.data(), &h, sizeof h);
    if (!entries.empty())
      std::memcpy(blob.data() + sizeof h, entries.data(), entries.size() * sizeof(qxrsrc::Entry));
    return blob;
  }

  const std::vector<std::string> &Deps() const { return deps_; }

private:
  std::string script_, dir_;
  std::vector<Line> lines_;
  size_t pos_ = 0;
  uint16_t lang_ = 0x0409;
  std::map<std::string, uint32_t> symbols_;
  std::vector<Resource> resources_;
  std::map<std::pair<uint16_t, uint32_t>, std::map<uint32_t, std::u16string>> strings_; // (lang, block)
  std::vector<std::string> deps_;
  uint32_t nextIconId_ = 1;

  static std::string Describe(const Resource &r) {
    auto one = [](const Id &id) {
      if (id.id) return std::to_string(id.id);
      std::string s;
      for (char16_t c : id.name) s += c < 0x80 ? char(c) : '?';
      return "\"" + s + "\"";
    };
    return "type " + one(r.type) + " name " + one(r.name) + " language " + std::to_string(r.lang);
  }

  [[noreturn]] void Fail(const Line &l, const std::string &msg) const {
    throw Error((l.source.empty() ? script_ : l.source) + ":" + std::to_string(l.number) + ": " + msg);
  }

  // Replaces each include line by the lines of the script it names.
  void Includes(std::vector<Line> &lines, const std::string &from, int depth) {
    std::vector<Line> out;
    for (Line &l : lines) {
      if (l.tokens[0].quoted || l.tokens[0].text != "include") {
        out.push_back(std::move(l));
        continue;
      }
      if (l.tokens.size() != 2 || !l.tokens[1].quoted) Fail(l, "expected: include \"file\"");
      if (depth >= 8) Fail(l, "includes nested too deeply");
      const std::string &name = l.tokens[1].text;
      size_t slash = from.find_last_of('/');
      std::string path = !name.empty() && name[0] == '/' ? name
                         : (slash == std::string::npos ? std::string(".") : from.substr(0, slash)) + "/" + name;
      std::vector<Line> inner = Tokenize(ReadFile(path, true));
      for (Line &i : inner) i.source = path;
      Includes(inner, path, depth + 1);
      for (Line &i : inner) out.push_back(std::move(i));
    }
    lines = std::move(out);
  }

  std::string ReadFile(const std::string &path, bool dep) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (dep) deps_.push_back(path);
    return ss.str();
  }

  std::string Resolve(const std::string &file) const { return !file.empty() && file[0] == '/' ? file : dir_ + "/" + file; }

  const Token &Arg(const Line &l, size_t i, const char *what) const {
    if (i >= l.tokens.size()) Fail(l, std::string("missing ") + what);
    return l.tokens[i];
  }

  void ExpectCount(const Line &l, size_t min, size_t max) const {
    if (l.tokens.size() < min || l.tokens.size() > max)
      Fail(l, "wrong number of arguments for '" + l.tokens[0].text + "'");
  }

  uint32_t Number(const Line &l, const Token &t) const {
    if (t.quoted) Fail(l, "expected a number, found a string");
    uint64_t acc = 0;
    size_t start = 0;
    while (start <= t.text.size()) {
      size_t bar = t.text.find('|', start);
      if (bar == std::string::npos) bar = t.text.size();
      std::string part = t.text.substr(start, bar - start);
      start = bar + 1;
      if (part.empty()) Fail(l, "empty term in '" + t.text + "'");
      auto sym = symbols_.find(part);
      auto known = KnownSymbols().find(part);
      if (sym != symbols_.end()) {
        acc |= sym->second;
      } else if (known != KnownSymbols().end()) {
        acc |= known->second;
      } else {
        bool neg = part[0] == '-';
        std::string digits = neg ? part.substr(1) : part;
        int base = 10;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
          base = 16;
          digits = digits.substr(2);
        }
        if (digits.empty()) Fail(l, "bad number '" + part + "'");
        uint64_t v = 0;
        for (char c : digits) {
          int d = HexDigit(c);
          if (d < 0 || d >= base) Fail(l, "bad number or unknown symbol '" + part + "'");
          v = v * uint64_t(base) + uint64_t(d);
          if (v > 0xFFFFFFFFull) Fail(l, "number too large '" + part + "'");
        }
        acc |= neg ? uint32_t(-int64_t(v)) : uint32_t(v);
      }
    }
    return uint32_t(acc);
  }

  int16_t Short(const Line &l, const Token &t) const {
    int32_t v = int32_t(Number(l, t));
    if (v < -32768 || v > 32767) Fail(l, "value out of range: " + t.text);
    return int16_t(v);
  }

  uint16_t Word16(const Line &l, const Token &t) const {
    uint32_t v = Number(l, t);
    if (v > 0xFFFF) Fail(l, "value out of range: " + t.text);
    return uint16_t(v);
  }

  Id NameOf(const Line &l, const Token &t) const {
    Id id;
    if (t.quoted) {
      if (t.wide.empty()) Fail(l, "empty resource name");
      id.name = Upper(t.wide);
      return id;
    }
    id.id = Word16(l, t);
    if (id.id == 0) Fail(l, "resource id 0");
    return id;
  }

  Id TypeOf(const Line &l, const Token &t) const {
    if (!t.quoted) {
      std::string lower = t.text;
      for (auto &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      auto it = TypeKeywords().find(lower);
      if (it != TypeKeywords().end()) return Id{it->second, {}};
    }
    return NameOf(l, t);
  }

  void Add(const Id &type, const Id &name, Bytes data) { resources_.push_back(Resource{type, name, lang_, std::move(data)}); }

  // Lines of a block up to its "end"; the block's own line is consumed.
  std::vector<const Line *> Block(const Line &head) {
    std::vector<const Line *> body;
    ++pos_;
    int depth = 0;
    for (; pos_ < lines_.size(); ++pos_) {
      const Token &first = lines_[pos_].tokens[0];
      if (!first.quoted && first.text == "strings") ++depth;
      if (!first.quoted && first.text == "end" && depth-- == 0) {
        ++pos_;
        return body;
      }
      body.push_back(&lines_[pos_]);
    }
    Fail(head, "block without 'end'");
  }

  void Statement() {
    const Line &l = lines_[pos_];
    const std::string &kw = l.tokens[0].text;
    if (l.tokens[0].quoted) Fail(l, "statement expected");
    if (kw == "define") {
      ExpectCount(l, 3, 3);
      symbols_[Arg(l, 1, "symbol").text] = Number(l, Arg(l, 2, "value"));
      ++pos_;
    } else if (kw == "language") {
      ExpectCount(l, 2, 3);
      uint32_t a = Number(l, l.tokens[1]);
      uint32_t v = l.tokens.size() == 3 ? ((Number(l, l.tokens[2]) << 10) | a) : a;
      if (v > 0xFFFF) Fail(l, "language out of range");
      lang_ = uint16_t(v);
      ++pos_;
    } else if (kw == "strings") {
      ExpectCount(l, 1, 1);
      for (const Line *s : Block(l)) StringLine(*s);
    } else if (kw == "dialog") {
      Dialog(l);
    } else if (kw == "bitmap") {
      ExpectCount(l, 3, 3);
      Bitmap(l);
      ++pos_;
    } else if (kw == "icon") {
      ExpectCount(l, 3, 3);
      IconOrCursor(l, false);
      ++pos_;
    } else if (kw == "cursor") {
      ExpectCount(l, 3, 3);
      IconOrCursor(l, true);
      ++pos_;
    } else if (kw == "data") {
      ExpectCount(l, 4, 5);
      Data(l);
      ++pos_;
    } else if (kw == "version") {
      Version(l);
    } else {
      Fail(l, "unknown statement '" + kw + "'");
    }
  }

  void StringLine(const Line &l) {
    if (l.tokens.size() != 2 || !l.tokens[1].quoted) Fail(l, "expected: ID \"text\"");
    uint32_t id = Word16(l, l.tokens[0]);
    auto &block = strings_[{lang_, (id >> 4) + 1}];
    if (block.count(id & 15)) Fail(l, "string " + std::to_string(id) + " defined twice");
    if (l.tokens[1].wide.empty()) Fail(l, "empty string (an empty entry means no string)");
    block[id & 15] = l.tokens[1].wide;
  }

  void Bitmap(const Line &l) {
    std::string path = Resolve(Arg(l, 2, "file").text);
    std::string file = ReadFile(path, true);
    if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') Fail(l, path + " is not a BMP file");
    uint32_t headerSize;
    std::memcpy(&headerSize, file.data() + 14, 4);
    if (headerSize < 12 || headerSize > file.size() - 14) Fail(l, path + " has a bad bitmap header");
    Add(Id{2, {}}, NameOf(l, l.tokens[1]), Bytes(file.begin() + 14, file.end()));
  }

  // An icon file (type 1) or a cursor file (type 2, whose entries carry the
  // hot spot in place of planes and bit count). Each image becomes an
  // RT_ICON, or an RT_CURSOR led by its hot spot; the group entry of a
  // cursor holds width, doubled height (image and mask), planes and the
  // image's bit count.
  void IconOrCursor(const Line &l, bool cursor) {
    std::string path = Resolve(Arg(l, 2, "file").text);
    std::string file = ReadFile(path, true);
    const std::string kind = cursor ? "cursor" : "icon";
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (file.size() < 6 || u16(0) != 0 || u16(2) != (cursor ? 2u : 1u)) Fail(l, path + " is not an " + kind + " file");
    uint32_t count = u16(4);
    if (count == 0 || file.size() < 6 + 16 * size_t(count)) Fail(l, path + " has a bad " + kind + " directory");
    Bytes group;
    Put16(group, 0);
    Put16(group, cursor ? 2 : 1);
    Put16(group, count);
    for (uint32_t i = 0; i < count; ++i) {
      size_t e = 6 + 16 * size_t(i);
      uint32_t bytes = u32(e + 8), offset = u32(e + 12);
      if (offset > file.size() || file.size() - offset < bytes || (cursor && bytes < 16))
        Fail(l, path + " has an image outside the file");
      uint32_t id = nextIconId_++;
      Bytes image;
      if (cursor) {
        Put16(image, u16(e + 4));
        Put16(image, u16(e + 6));
      }
      image.insert(image.end(), file.begin() + long(offset), file.begin() + long(offset + bytes));
      Add(Id{cursor ? 1u : 3u, {}}, Id{id, {}}, std::move(image));
      if (cursor) {
        uint32_t width = uint8_t(file[e]) ? uint8_t(file[e]) : 256, height = uint8_t(file[e + 1]) ? uint8_t(file[e + 1]) : 256;
        Put16(group, width);
        Put16(group, height * 2);
        Put16(group, 1);
        Put16(group, u16(offset + 14)); // biBitCount of the image
        Put32(group, bytes + 4);
      } else {
        group.insert(group.end(), file.begin() + long(e), file.begin() + long(e + 8)); // size, colours, planes, bits
        Put32(group, bytes);
      }
      Put16(group, id);
    }
    Add(Id{cursor ? 12u : 14u, {}}, NameOf(l, l.tokens[1]), std::move(group));
  }

  void Data(const Line &l) {
    Id type = TypeOf(l, l.tokens[1]);
    Id name = NameOf(l, l.tokens[2]);
    Bytes bytes;
    if (l.tokens.size() == 5 && !l.tokens[3].quoted && l.tokens[3].text == "text") {
      if (!l.tokens[4].quoted) Fail(l, "expected: text \"...\"");
      for (char16_t ch : l.tokens[4].wide) {
        if (ch > 0xFF) Fail(l, "text holds a character above 0xFF");
        bytes.push_back(uint8_t(ch));
      }
    } else if (l.tokens.size() == 5) {
      if (l.tokens[3].text != "hex" || l.tokens[3].quoted || !l.tokens[4].quoted) Fail(l, "expected: hex \"...\"");
      const std::string &hex = l.tokens[4].text;
      std::string digits;
      for (char c : hex)
        if (c != ' ') digits += c;
      if (digits.size() % 2) Fail(l, "odd number of hex digits");
      for (size_t i = 0; i < digits.size(); i += 2) {
        int hi = HexDigit(digits[i]), lo = HexDigit(digits[i + 1]);
        if (hi < 0 || lo < 0) Fail(l, "bad hex digit");
        bytes.push_back(uint8_t(hi * 16 + lo));
      }
    } else {
      if (!l.tokens[3].quoted) Fail(l, "expected a quoted file name");
      std::string file = ReadFile(Resolve(l.tokens[3].text), true);
      bytes.assign(file.begin(), file.end());
    }
    Add(type, name, std::move(bytes));
  }

  // sz_Or_Ord of a template: none, an ordinal or a string.
  void PutSzOrOrd(Bytes &b, const Line &l, const Token *t, bool predefinedClasses) {
    if (!t) {
      Put16(b, 0);
      return;
    }
    if (t->quoted) {
      PutWide(b, t->wide);
      return;
    }
    if (predefinedClasses) {
      static const std::map<std::string, uint32_t> classes = {{"button", 0x80},    {"edit", 0x81},
                                                               {"static", 0x82},    {"listbox", 0x83},
                                                               {"scrollbar", 0x84}, {"combobox", 0x85}};
      std::string lower = t->text;
      for (auto &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      auto it = classes.find(lower);
      if (it != classes.end()) {
        Put16(b, 0xFFFF);
        Put16(b, it->second);
        return;
      }
    }
    Put16(b, 0xFFFF);
    Put16(b, Word16(l, *t));
  }

  void Dialog(const Line &head) {
    ExpectCount(head, 6, 6);
    Id name = NameOf(head, head.tokens[1]);
    int16_t x = Short(head, head.tokens[2]), y = Short(head, head.tokens[3]);
    int16_t cx = Short(head, head.tokens[4]), cy = Short(head, head.tokens[5]);
    uint32_t style = 0, exStyle = 0, helpId = 0;
    const Token *menu = nullptr, *cls = nullptr;
    std::u16string caption;
    const Line *font = nullptr;
    std::vector<const Line *> controls;
    for (const Line *lp : Block(head)) {
      const Line &l = *lp;
      const std::string &kw = l.tokens[0].text;
      if (kw == "style") ExpectCount(l, 2, 2), style = Number(l, l.tokens[1]);
      else if (kw == "exstyle") ExpectCount(l, 2, 2), exStyle = Number(l, l.tokens[1]);
      else if (kw == "helpid") ExpectCount(l, 2, 2), helpId = Number(l, l.tokens[1]);
      else if (kw == "caption") {
        ExpectCount(l, 2, 2);
        if (!l.tokens[1].quoted) Fail(l, "caption must be a string");
        caption = l.tokens[1].wide;
      } else if (kw == "font") {
        ExpectCount(l, 6, 6);
        if (!l.tokens[5].quoted) Fail(l, "font face must be a string");
        font = &l;
      } else if (kw == "menu") ExpectCount(l, 2, 2), menu = &l.tokens[1];
      else if (kw == "class") ExpectCount(l, 2, 2), cls = &l.tokens[1];
      else if (kw == "control") controls.push_back(&l);
      else Fail(l, "unknown dialog statement '" + kw + "'");
    }
    if (font) style |= 0x40; // DS_SETFONT: the font fields follow the title
    else if (style & 0x40) Fail(head, "DS_SETFONT without a font line");
    if (controls.size() > 0xFFFF) Fail(head, "too many controls");
    Bytes b;
    Put16(b, 1);      // dlgVer
    Put16(b, 0xFFFF); // signature
    Put32(b, helpId);
    Put32(b, exStyle);
    Put32(b, style);
    Put16(b, uint32_t(controls.size()));
    Put16(b, uint16_t(x));
    Put16(b, uint16_t(y));
    Put16(b, uint16_t(cx));
    Put16(b, uint16_t(cy));
    PutSzOrOrd(b, head, menu, false);
    PutSzOrOrd(b, head, cls, false);
    PutWide(b, caption);
    if (font) {
      const Line &f = *font;
      Put16(b, Word16(f, f.tokens[1]));
      Put16(b, Word16(f, f.tokens[2]));
      uint32_t italic = Number(f, f.tokens[3]), charset = Number(f, f.tokens[4]);
      if (italic > 0xFF || charset > 0xFF) Fail(f, "italic and charset are bytes");
      b.push_back(uint8_t(italic));
      b.push_back(uint8_t(charset));
      PutWide(b, f.tokens[5].wide);
    }
    for (const Line *lp : controls) {
      const Line &l = *lp;
      ExpectCount(l, 9, 11);
      Align(b, 4);
      uint32_t cStyle = Number(l, l.tokens[8]);
      uint32_t cEx = l.tokens.size() > 9 ? Number(l, l.tokens[9]) : 0;
      uint32_t cHelp = l.tokens.size() > 10 ? Number(l, l.tokens[10]) : 0;
      Put32(b, cHelp);
      Put32(b, cEx);
      Put32(b, cStyle);
      for (int k = 4; k <= 7; ++k) Put16(b, uint16_t(Short(l, l.tokens[size_t(k)])));
      Put32(b, Number(l, l.tokens[3])); // id
      PutSzOrOrd(b, l, &l.tokens[1], true);
      PutSzOrOrd(b, l, &l.tokens[2], false);
      Put16(b, 0); // no creation data
    }
    Add(Id{5, {}}, name, std::move(b));
  }

  // One node of a version tree: wLength, wValueLength, wType, key, value,
  // then the children, each on a 4-byte boundary of the resource.
  static void Node(Bytes &b, const std::u16string &key, uint32_t valueLength, uint32_t type, const Bytes &value,
                   const std::vector<Bytes> &children) {
    size_t at = b.size();
    Put16(b, 0);
    Put16(b, valueLength);
    Put16(b, type);
    PutWide(b, key);
    Align(b, 4);
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes &c : children) {
      Align(b, 4);
      b.insert(b.end(), c.begin(), c.end());
    }
    if (b.size() - at > 0xFFFF) throw Error("version block too large");
    Patch16(b, at, uint32_t(b.size() - at));
  }

  void Version(const Line &head) {
    ExpectCount(head, 1, 2);
    Id name = head.tokens.size() == 2 ? NameOf(head, head.tokens[1]) : Id{1, {}};
    uint32_t fv[4] = {}, pv[4] = {};
    bool havePv = false;
    uint32_t mask = 0x3F, flags = 0, os = 0x40004, ftype = 2, subtype = 0;
    std::vector<Bytes> tables;
    Bytes translations;
    std::vector<const Line *> body = Block(head);
    for (size_t i = 0; i < body.size(); ++i) {
      const Line &l = *body[i];
      const std::string &kw = l.tokens[0].text;
      if (kw == "fileversion" || kw == "productversion") {
        ExpectCount(l, 5, 5);
        uint32_t *v = kw == "fileversion" ? fv : pv;
        for (int k = 0; k < 4; ++k) v[k] = Word16(l, l.tokens[size_t(k) + 1]);
        if (kw == "productversion") havePv = true;
      } else if (kw == "flagsmask") ExpectCount(l, 2, 2), mask = Number(l, l.tokens[1]);
      else if (kw == "flags") ExpectCount(l, 2, 2), flags = Number(l, l.tokens[1]);
      else if (kw == "os") ExpectCount(l, 2, 2), os = Number(l, l.tokens[1]);
      else if (kw == "filetype") ExpectCount(l, 2, 2), ftype = Number(l, l.tokens[1]);
      else if (kw == "filesubtype") ExpectCount(l, 2, 2), subtype = Number(l, l.tokens[1]);
      else if (kw == "translation") {
        if (l.tokens.size() < 3 || l.tokens.size() % 2 == 0) Fail(l, "expected pairs: LANG CODEPAGE");
        for (size_t k = 1; k < l.tokens.size(); ++k) Put16(translations, Word16(l, l.tokens[k]));
      } else if (kw == "strings") {
        ExpectCount(l, 3, 3);
        char key[9];
        std::snprintf(key, sizeof key, "%04x%04x", Word16(l, l.tokens[1]), Word16(l, l.tokens[2]));
        std::vector<Bytes> values;
        for (++i; i < body.size() && (body[i]->tokens[0].quoted || body[i]->tokens[0].text != "end"); ++i) {
          const Line &s = *body[i];
          if (s.tokens.size() != 2 || !s.tokens[0].quoted || !s.tokens[1].quoted) Fail(s, "expected: \"Key\" \"Value\"");
          Bytes value, node;
          PutWide(value, s.tokens[1].wide);
          Node(node, s.tokens[0].wide, uint32_t(s.tokens[1].wide.size() + 1), 1, value, {});
          values.push_back(std::move(node));
        }
        if (i == body.size()) Fail(l, "strings block without 'end'");
        Bytes table;
        Node(table, plat::FromUtf8(key), 0, 1, {}, values);
        tables.push_back(std::move(table));
      } else {
        Fail(l, "unknown version statement '" + kw + "'");
      }
    }
    if (!havePv) std::copy(fv, fv + 4, pv);
    Bytes fixed;
    for (uint32_t v : {0xFEEF04BDu, 0x00010000u, (fv[0] << 16) | fv[1], (fv[2] << 16) | fv[3], (pv[0] << 16) | pv[1],
                       (pv[2] << 16) | pv[3], mask, flags, os, ftype, subtype, 0u, 0u})
      Put32(fixed, v);
    std::vector<Bytes> children;
    if (!tables.empty()) {
      Bytes sfi;
      Node(sfi, u"StringFileInfo", 0, 1, {}, tables);
      children.push_back(std::move(sfi));
    }
    if (!translations.empty()) {
      Bytes var, vfi;
      Node(var, u"Translation", uint32_t(translations.size()), 0, translations, {});
      Node(vfi, u"VarFileInfo", 0, 1, {}, {var});
      children.push_back(std::move(vfi));
    }
    Bytes root;
    Node(root, u"VS_VERSION_INFO", uint32_t(fixed.size()), 0, fixed, children);
    Add(Id{16, {}}, name, std::move(root));
  }

public:
  void FinishStrings() {
    for (auto &[key, slots] : strings_) {
      Bytes b;
      for (uint32_t i = 0; i < 16; ++i) {
        auto it = slots.find(i);
        if (it == slots.end()) {
          Put16(b, 0);
          continue;
        }
        Put16(b, uint32_t(it->second.size()));
        for (char16_t c : it->second) Put16(b, c);
      }
      resources_.push_back(Resource{Id{6, {}}, Id{key.second, {}}, key.first, std::move(b)});
    }
  }
};

} // namespace

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: qxrc SCRIPT OUTPUT.cpp [DEPFILE]\n";
    return 2;
  }
  try {
    Compiler c(argv[1]);
    c.Run();
    c.FinishStrings();
    Bytes blob = c.Table();
    std::ostringstream out;
    out << "// Resource table of " << argv[1] << ", written by qxrc. Do not edit.\n"
        << "extern \"C\" __attribute__((visibility(\"default\"), used, section(\"" << qxrsrc::kSection
        << "\"), aligned(16)))\nconst unsigned char " << qxrsrc::kSymbol << "[" << blob.size() << "] = {";
    for (size_t i = 0; i < blob.size(); ++i) {
      if (i % 16 == 0) out << "\n ";
      out << ' ' << unsigned(blob[i]) << ',';
    }
    out << "\n};\n";
    std::string tmp = std::string(argv[2]) + ".tmp";
    {
      std::ofstream f(tmp, std::ios::binary);
      f << out.str();
      if (!f) throw Error(std::string("cannot write ") + argv[2]);
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) throw Error(std::string("cannot write ") + argv[2]);
    if (argc == 4) {
      std::ofstream d(argv[3]);
      d << argv[2] << ":";
      for (auto &dep : c.Deps()) d << " " << dep;
      d << "\n";
    }
  } catch (const std::exception &e) {
    std::cerr << "qxrc: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
