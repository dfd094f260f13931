// The prolog, set-up and page injections of the rendering plug-in.
#include "injections.h"
#include "job_header.h"
#include "job_info.h"
#include <cstddef>
#include <cstring>

namespace psrender {

// Builds the PostScript that the plug-in adds to a job and writes it through WriteSpool. For a
// watermark, the private section's values pass through PlaceWatermark and WatermarkRgb into an
// argument list, which FormatTemplate merges into a template from the module's resources; this
// goes out once in the prolog, and a second template follows at the end of a page set-up. For
// overlays, FormDictionaryPieces turns the section's ids into a dictionary using the plug-in INI
// file. The short overloads at the end supply the plug-in's own sources.
const WORD kSineTable[91] = {
    0,    175,  349,  523,  698,  872,  1045, 1219, 1392, 1564, 1736, 1908, 2079, 2250, 2419, 2588,  2756, 2924, 3090,
    3256, 3420, 3584, 3746, 3907, 4067, 4226, 4384, 4540, 4695, 4848, 5000, 5150, 5299, 5446, 5592,  5736, 5878, 6018,
    6157, 6293, 6428, 6561, 6691, 6820, 6947, 7071, 7193, 7314, 7431, 7547, 7660, 7771, 7880, 7986,  8090, 8192, 8290,
    8387, 8480, 8572, 8660, 8746, 8829, 8910, 8988, 9063, 9135, 9205, 9272, 9336, 9397, 9455, 9511,  9563, 9613, 9659,
    9703, 9744, 9781, 9816, 9848, 9877, 9903, 9925, 9945, 9962, 9976, 9986, 9994, 9998, 10000};

namespace {
std::string Decimal(long long value) { return std::to_string(value); }
} // namespace

std::string EscapeForPostScript(const std::string &text, size_t limit) {
  // The default limit of 385 looks at 384 bytes; a limit of 0 or 1 gives an empty text.
  size_t look = limit ? limit - 1 : 0;
  std::string out;
  for (size_t i = 0; i < text.size() && i < look; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t') break;
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += char(c);
  }
  // Escapes can make the result longer than the bytes looked at. With limit 5, "abc(" becomes
  // "abc\(" and is cut to "abc\"; the odd run of backslashes at the end shows a split escape, so
  // the last one goes and "abc" remains. An even run consists of whole pairs and stays.
  if (out.size() > look) {
    out.resize(look);
    size_t run = 0;
    while (run < out.size() && out[out.size() - 1 - run] == '\\') ++run;
    if (run % 2) out.pop_back();
  }
  return out;
}

std::string PostScriptName(const std::string &face) {
  std::string out;
  for (char ch : face) {
    unsigned char c = static_cast<unsigned char>(ch);
    // The first test also catches a zero byte, which strchr would otherwise find at the end of its
    // list. Bytes from 0x80 up are kept; "MS Gothic" is cut to "MS".
    if (c <= 0x20 || c == 0x7F || std::strchr("%()<>[]{}/", c)) break;
    out += ch;
  }
  return out;
}

namespace {

// A wide text field of the section, up to its zero or its end.
template <size_t N>
std::basic_string<WCHAR> Field(const OemPrivateDevMode &dm, size_t offset) {
  // The extra zeroed element ends the text even when the field fills all N characters without a
  // zero.
  WCHAR text[N + 1] = {};
  std::memcpy(text, reinterpret_cast<const BYTE *>(&dm) + offset, N * sizeof(WCHAR));
  return text;
}

// Wide text in the system code page (a watermark text takes at most 1026
// bytes there).
std::string Ansi(LPCWSTR text) { return text ? ToSystemCodePage(text, 1026) : std::string(); }

// One pass over the template: counts the bytes, and writes them when out is
// given.
size_t Expand(const char *tmpl, size_t length, const std::string &first, const std::string &second,
              const std::vector<TemplateArg> &args, char *out) {
  size_t n = 0, next = 0;
  // Counting is the same with and without out, so the second pass writes exactly as many bytes as
  // the first one measured, provided both get the same arguments.
  auto put = [&](const std::string &s) {
    if (out) std::memcpy(out + n, s.data(), s.size());
    n += s.size();
  };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = 0; i < length && tmpl[i]; ++i) {
    char c = tmpl[i];
    if (c != '%') {
      put(std::string(1, c));
      continue;
    }
    // A lone "%" at the end writes nothing.
    if (i + 1 >= length || !tmpl[i + 1]) break;
    char d = tmpl[i + 1];
    if (!digit(d)) {
      put(std::string(1, d));
      ++i;
      continue;
    }
    // The long form takes five bytes, as in "%3!d!", and all of them have to lie within length.
    bool form = i + 4 < length && tmpl[i + 2] == '!' && tmpl[i + 3] && tmpl[i + 4] == '!';
    if (form) {
      char letter = tmpl[i + 3];
      // The digit does not select the number: arguments are used up in list order. One of the
      // wrong kind writes nothing but is still used up, which keeps the later ones in step.
      if (letter == 'd' || letter == 'D') {
        if (next < args.size() && !args[next].isText) put(std::to_string(args[next].number));
        ++next;
      } else if (letter == 'S') {
        // Only here does the digit choose, and no list argument is used up.
        put(d == '1' ? first : second);
      }
      i += 4;
      continue;
    }
    // Just one digit belongs to the short form: "%12" writes the next text and then a plain "2".
    if (next < args.size() && args[next].isText) put(args[next].text);
    ++next;
    ++i;
  }
  return n;
}

} // namespace

std::string FormatTemplate(const char *tmpl, size_t length, LPCWSTR first, LPCWSTR second,
                           const std::vector<TemplateArg> &args) {
  if (!tmpl) return {};
  std::string escaped = EscapeForPostScript(Ansi(first));
  std::string name = PostScriptName(Ansi(second));
  size_t size = Expand(tmpl, length, escaped, name, args, nullptr);
  std::string out(size, '\0');
  Expand(tmpl, length, escaped, name, args, out.data());
  return out;
}

WatermarkPlacement PlaceWatermark(int angle, LONG x, LONG y, int orientationCode) {
  WatermarkPlacement p;
  int a = angle;
  // Brings any angle into -180 to 180: 540 becomes 180, and -270 becomes 90.
  if (a < -180 || a > 180) {  // a stored angle outside the editor's range
    a %= 360;
    if (a > 180) a -= 360;
    if (a < -180) a += 360;
  }
  p.x = x;
  p.y = y;
  if (orientationCode == 1) {
    // A quarter turn: angle 170 gives 260 and wraps to -100, and the offset (100, 50) becomes (50,
    // -100). The offset is widened before the minus sign, since the lowest LONG has no positive
    // counterpart.
    a += 90;
    if (a > 180) a -= 360;
    p.x = y;
    p.y = -static_cast<long long>(x);
  } else if (orientationCode == 2) {
    // The opposite quarter turn, wrapped in one step: 30 gives -60, while -120 gives 150 instead
    // of -210.
    a = a + 270 >= 180 ? a - 90 : a + 270;
    p.x = -static_cast<long long>(y);
    p.y = x;
  }
  p.angle = a;
  // Folds the angle into 0 to 90, which keeps both table lookups in range: 150 and -30 both give
  // 30, with sine 5000 and cosine 8660. The signs are lost here; the template gets the turned
  // angle as well.
  p.reference = a < -90 ? a + 180 : a < 0 ? -a : a <= 90 ? a : 180 - a;
  p.sine = kSineTable[p.reference];
  p.cosine = kSineTable[90 - p.reference];
  return p;
}

std::string WatermarkRgb(const OemPrivateDevMode &dm) {
  const char *t = dm.WatermarkRgbText;
  // The tests run from left to right and stop at the first mismatch, so a text that ends early is
  // not read past its zero. A leading 1 is accepted only as "1.00".
  auto component = [&](int at) {
    return t[at] >= '0' && t[at] <= '1' && t[at + 1] == '.' && t[at + 2] >= '0' && t[at + 2] <= '9' &&
           t[at + 3] >= '0' && t[at + 3] <= '9' && (t[at] == '0' || (t[at + 2] == '0' && t[at + 3] == '0'));
  };
  if (component(0) && t[4] == ' ' && component(5) && t[9] == ' ' && component(10) && t[14] == 0)
    return std::string(t, 14);
  auto text = [](DWORD c) {
    // Adding 255, half the divisor, rounds to the nearest hundredth: 128 gives 25855 / 510 = 50,
    // written "0.50", and 255 gives 100, written "1.00".
    DWORD h = (c * 200 + 255) / 510;  // hundredths of c / 255, rounded
    return std::to_string(h / 100) + "." + char('0' + h / 10 % 10) + char('0' + h % 10);
  };
  DWORD colour = dm.WatermarkColor;
  // The lowest byte is written first: 0x0000FF gives "1.00 0.00 0.00".
  return text(colour & 0xFF) + " " + text(colour >> 8 & 0xFF) + " " + text(colour >> 16 & 0xFF);
}

std::vector<TemplateArg> WatermarkSetupArgs(const OemPrivateDevMode &dm) {
  WatermarkPlacement p = PlaceWatermark(dm.WatermarkAngle, dm.WatermarkX, dm.WatermarkY, dm.OrientationCode);
  // Order and kind have to match the template's placeholders, because Expand takes arguments by
  // position. Angle and offsets go as text since a number is an unsigned DWORD: -60 would print as
  // 4294967236.
  return {TemplateArg(dm.WatermarkSize),
          TemplateArg(WatermarkRgb(dm)),
          TemplateArg(Decimal(p.angle)),
          TemplateArg(DWORD(dm.WatermarkPosition)),
          TemplateArg(Decimal(p.x)),
          TemplateArg(Decimal(p.y)),
          TemplateArg(DWORD(dm.WatermarkTrim)),
          TemplateArg(DWORD(p.sine)),
          TemplateArg(DWORD(p.cosine)),
          TemplateArg(DWORD(dm.WatermarkBackground)),
          TemplateArg(DWORD(dm.WatermarkFirstPageOnly)),
          TemplateArg(DWORD(dm.WatermarkFontStyle)),
          TemplateArg(DWORD(dm.OrientationCode))};
}

std::string FormName(LPCWSTR name) {
  std::string out;
  for (; name && *name; ++name) {
    WCHAR c = *name;
    // Unsuitable characters are dropped, not cut at: "My Form(1)" becomes "MyForm1".
    if (c > 0x20 && c < 0x7F && !std::strchr("%()/<>[\\]{}", char(c))) out += char(c);
  }
  return out;
}

std::vector<std::string> PageItems(LPCWSTR list) {
  std::vector<std::string> items;
  std::basic_string<WCHAR> all = list ? list : TEXT("");
  size_t start = 0;
  // start may equal the size once, for an empty item after a final comma; the step past the end
  // then stops the loop.
  while (start <= all.size()) {
    size_t comma = all.find(WCHAR(','), start);
    if (comma == std::basic_string<WCHAR>::npos) comma = all.size();
    std::basic_string<WCHAR> item = all.substr(start, comma - start);
    start = comma + 1;
    // Moves past the whole run of digits even when it is too long, and then returns an empty text,
    // which rejects the item.
    auto number = [&](size_t &at) {
      std::string digits;
      while (at < item.size() && item[at] >= '0' && item[at] <= '9') digits += char(item[at++]);
      return digits.size() <= 4 ? digits : std::string();
    };
    size_t at = 0;
    std::string from = number(at), to;
    if (from.empty()) continue;
    if (at == item.size()) {
      to = from;
    } else if (item[at] == '-') {
      ++at;
      // An open range ends at 9999: "1,3-5,8-" gives " [1 1]", " [3 5]" and " [8 9999]". Anything
      // left after the second number, as in "3-5x", drops the item.
      to = at == item.size() ? std::string("9999") : number(at);
      if (to.empty() || at != item.size()) continue;
    } else {
      continue;
    }
    items.push_back(" [" + from + " " + to + "]");
  }
  return items;
}

std::vector<std::string> FormDictionaryPieces(const WORD overlayIds[4], LPCWSTR pluginIni) {
  std::vector<std::string> pieces;
  // This piece opens the list and the last one closes it, so both are written even when no slot
  // holds an overlay; the list is then empty.
  pieces.push_back("%%BeginNonPPDFeature: Form \r\n{ \r\nuserdict /@QEFormDict 2 copy known{\r\n\tget begin\r\n"
                   "\t/OVList [\r\n");
  for (int slot = 0; slot < 4; ++slot) {
    WORD id = overlayIds[slot];
    if (id >= kNoOverlay) continue;
    // Id 3 reads the section "Overlay_Info 3"; its form keys are numbered from 0, as in "Form_Name
    // 0".
    std::basic_string<WCHAR> section = TEXT("Overlay_Info ");
    for (WCHAR ch : Decimal(id)) section += ch;
    pieces.push_back("\t\t(<<) cvx exec\r\n");
    std::string forms = "\t\t\t/FormList [";
    // At most three forms are read, whatever Form_Num says; a missing, zero or negative count
    // gives an empty list.
    INT count = INT(GetPrivateProfileIntW(section.c_str(), TEXT("Form_Num"), 0, pluginIni));
    for (INT i = 0; i < count && i < 3; ++i) {
      std::basic_string<WCHAR> key = TEXT("Form_Name ");
      for (WCHAR ch : Decimal(i)) key += ch;
      WCHAR value[64] = {};
      GetPrivateProfileStringW(section.c_str(), key.c_str(), TEXT(""), value, 64, pluginIni);
      std::string name = FormName(value);
      if (!name.empty()) forms += " /" + name;
    }
    pieces.push_back(forms + "]\r\n");
    INT mode = INT(GetPrivateProfileIntW(section.c_str(), TEXT("PageMode"), 0, pluginIni));
    if (mode < 0 || mode > 4) mode = 0;
    pieces.push_back("\t\t\t/PageFlag " + Decimal(mode) + "\r\n");
    // CustomPage is read for this mode only, and up to 255 characters of it are used.
    if (mode == 4) {
      WCHAR pages[256] = {};
      GetPrivateProfileStringW(section.c_str(), TEXT("CustomPage"), TEXT(""), pages, 256, pluginIni);
      pieces.push_back("\t\t\t/PageArray [");
      for (std::string &item : PageItems(pages)) pieces.push_back(std::move(item));
      pieces.push_back("]\r\n");
    }
    pieces.push_back("\t\t(>>) cvx exec\r\n");
  }
  pieces.push_back("\t]def end\r\n}{pop pop}ifelse\r\n}stopped pop\r\n%%EndNonPPDFeature\r\n\r\n");
  return pieces;
}

std::string LoadTemplate(HMODULE module, WORD id) {
  HRSRC info = FindResourceExW(module, MAKEINTRESOURCEW(kTemplateType), MAKEINTRESOURCEW(id), kTemplateLanguage);
  if (!info) return {};
  HGLOBAL data = LoadResource(module, info);
  const char *bytes = data ? static_cast<const char *>(LockResource(data)) : nullptr;
  if (!bytes) return {};
  DWORD size = SizeofResource(module, info);
  // The search for the zero is bounded by the resource's size, as a resource need not end with
  // one.
  size_t n = 0;
  while (n < size && bytes[n]) ++n;
  return std::string(bytes, n);
}

BOOL InjectPrologStart(PDEVOBJ dev, IPrintOemDriverPS *driver, const InjectionSources &sources) {
  if (sources.copyDependentFile) {
    sources.copyDependentFile(dev, driver, TEXT("PROCSET_JP"));
    if (DriverSetting(driver, dev, "QEOverlay") == "Use") sources.copyDependentFile(dev, driver, TEXT("OVERLAY_JP"));
    if (DriverSetting(driver, dev, "QEOverPrint") == "True") sources.copyDependentFile(dev, driver, TEXT("OVERPRT_JP"));
  }
  const OemPrivateDevMode &dm = PrivateSection(dev);
  // Without a public DEVMODE the colour value written is 0.
  long long colour = dev && dev->pPublicDM ? dev->pPublicDM->dmColor : 0;
  // Each entry becomes one PostScript statement: an OrientationCode of 1 gives "globaldict
  // /QE@Orientation 1 put".
  const std::pair<const char *, long long> lines[] = {{"globaldict /QE@NupNumber ", MultiPageFor(dm.NupCode)},
                                                      {"globaldict /QE@Orientation ", dm.OrientationCode},
                                                      {"globaldict /QE@ColorMono ", colour}};
  for (auto &[text, value] : lines) {
    WriteSpool(driver, dev, text + Decimal(value));
    WriteSpool(driver, dev, " put \r\n\n");
  }
  if (!dm.WatermarkIndex) return TRUE;
  std::string tmpl = LoadTemplate(sources.module, kTemplateSetup);
  if (tmpl.empty()) return TRUE;
  auto text = Field<sizeof(OemPrivateDevMode::WatermarkText) / sizeof(WCHAR)>(
      dm, offsetof(OemPrivateDevMode, WatermarkText));
  auto face = Field<sizeof(OemPrivateDevMode::WatermarkFace) / sizeof(WCHAR)>(
      dm, offsetof(OemPrivateDevMode, WatermarkFace));
  return WriteSpool(driver, dev, FormatTemplate(tmpl.data(), tmpl.size(), text.c_str(), face.c_str(),
                                                WatermarkSetupArgs(dm)));
}

BOOL InjectSetupStart(PDEVOBJ dev, IPrintOemDriverPS *driver, const InjectionSources &sources) {
  if (DriverSetting(driver, dev, "QEOverlay") != "Use") return TRUE;
  WORD ids[4];
  // Copied bytewise into a local array, so the ids can be passed on as an aligned WORD array
  // wherever the section keeps them.
  std::memcpy(ids, reinterpret_cast<const BYTE *>(&PrivateSection(dev)) + offsetof(OemPrivateDevMode, OverlayIds),
              sizeof ids);
  BOOL ok = TRUE;
  for (const std::string &piece : FormDictionaryPieces(ids, sources.pluginIni.c_str()))
    ok = WriteSpool(driver, dev, piece);
  return ok;
}

BOOL InjectPageSetupEnd(PDEVOBJ dev, IPrintOemDriverPS *driver, const InjectionSources &sources) {
  const OemPrivateDevMode &dm = PrivateSection(dev);
  if (!dm.WatermarkIndex) return TRUE;
  // Written as stored, without FormatTemplate: the job's own values go into the set-up template in
  // the prolog.
  return WriteSpool(driver, dev, LoadTemplate(sources.module, dm.WatermarkBackground ? kTemplateDraw : kTemplateMatrix));
}

InjectionSources PluginSources(PDEVOBJ dev) {
  InjectionSources s;
  s.module = PluginModule();
  // Without a device object the INI path stays empty.
  if (RenderDevice *d = DeviceOf(dev)) s.pluginIni = d->pluginIni;
  s.copyDependentFile = CopyDependentFile;
  return s;
}

BOOL InjectPrologStart(PDEVOBJ dev, IPrintOemDriverPS *driver) {
  return InjectPrologStart(dev, driver, PluginSources(dev));
}
BOOL InjectSetupStart(PDEVOBJ dev, IPrintOemDriverPS *driver) {
  return InjectSetupStart(dev, driver, PluginSources(dev));
}
BOOL InjectPageSetupEnd(PDEVOBJ dev, IPrintOemDriverPS *driver) {
  return InjectPageSetupEnd(dev, driver, PluginSources(dev));
}

} // namespace psrender
