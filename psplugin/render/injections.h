// The injections inside the PostScript: at the start of the prolog the
// printer-side procedure files, three layout values and the watermark
// set-up; at the start of the document set-up the overlay form dictionary;
// at the end of each page set-up the watermark call. The texts are built by
// the routines below, each usable on its own.
#pragma once
#include "render_device.h"
#include <vector>

namespace psrender {

BOOL InjectPrologStart(PDEVOBJ dev, IPrintOemDriverPS *driver);
BOOL InjectSetupStart(PDEVOBJ dev, IPrintOemDriverPS *driver);
BOOL InjectPageSetupEnd(PDEVOBJ dev, IPrintOemDriverPS *driver);

// What the injections take from the plug-in beyond the device and the
// core's interface.
struct InjectionSources {
  HMODULE module = nullptr;  // carries the templates
  String pluginIni;
  // Copies the dependent file named by a key of "DependentFiles" into the job.
  BOOL (*copyDependentFile)(PDEVOBJ, IPrintOemDriverPS *, LPCWSTR key) = nullptr;
};
// The plug-in's own: its module, the device's plug-in INI, CopyDependentFile.
InjectionSources PluginSources(PDEVOBJ dev);

BOOL InjectPrologStart(PDEVOBJ dev, IPrintOemDriverPS *driver, const InjectionSources &sources);
BOOL InjectSetupStart(PDEVOBJ dev, IPrintOemDriverPS *driver, const InjectionSources &sources);
BOOL InjectPageSetupEnd(PDEVOBJ dev, IPrintOemDriverPS *driver, const InjectionSources &sources);

// Resource type, language and ids of the watermark templates.
constexpr WORD kTemplateType = 20563;
constexpr WORD kTemplateLanguage = 1041;
enum : WORD { kTemplateSetup = 1, kTemplateDraw = 2, kTemplateMatrix = 3 };

// A template of the module as it is, up to its zero byte; empty when the
// module lacks it.
std::string LoadTemplate(HMODULE module, WORD id);

// round(10000 * sin d) for d = 0..90.
extern const WORD kSineTable[91];

// The text made safe inside a PostScript string: it ends at the first byte
// below 0x20 other than TAB; "(", ")" and "\" are escaped; at most the
// first limit - 1 bytes are looked at and the result is cut to as many,
// without a dangling escape at its end.
std::string EscapeForPostScript(const std::string &text, size_t limit = 385);

// A face as a PostScript name: cut at the first byte that cannot stand in
// a name (white space, control characters, delimiters).
std::string PostScriptName(const std::string &face);

// One argument of FormatTemplate: a number or an 8-bit text.
struct TemplateArg {
  bool isText = false;
  DWORD number = 0;
  std::string text;
  TemplateArg(DWORD n) : number(n) {}
  TemplateArg(std::string t) : isText(true), text(std::move(t)) {}
};

// Expands a template: "%N!d!" the next number (unsigned decimal), "%N!x!"
// with any other letter nothing; "%1!S!" the first wide text, escaped;
// "%N!S!" with another digit the second wide text as a PostScript name;
// "%N" the next 8-bit text unchanged; "%" and another character that
// character. The template ends at its length or at a zero byte; missing
// arguments write nothing. Measured first, then filled.
std::string FormatTemplate(const char *tmpl, size_t length, LPCWSTR first, LPCWSTR second,
                           const std::vector<TemplateArg> &args);

// The watermark's angle and offsets turned with the page, and the sine and
// cosine of its reference angle.
struct WatermarkPlacement {
  int angle = 0;
  long long x = 0, y = 0;
  int reference = 0;
  WORD sine = 0, cosine = 0;
};
WatermarkPlacement PlaceWatermark(int angle, LONG x, LONG y, int orientationCode);

// WatermarkRgbText when it is three numbers "d.dd d.dd d.dd" of 0.00 to
// 1.00, else the same form made from WatermarkColor.
std::string WatermarkRgb(const OemPrivateDevMode &dm);

// The arguments of the set-up template, in its order.
std::vector<TemplateArg> WatermarkSetupArgs(const OemPrivateDevMode &dm);

// A form name as the Define Overlays dialog keeps it: ASCII above the blank
// without % ( ) / < > [ \ ] { }.
std::string FormName(LPCWSTR name);

// The " [a b]" items of a custom page list ("n", "n-m", "n-", 1 to 4 digits
// each); other items are left out.
std::vector<std::string> PageItems(LPCWSTR list);

// The pieces of the form dictionary for the four overlay ids, read from
// the plug-in INI file.
std::vector<std::string> FormDictionaryPieces(const WORD overlayIds[4], LPCWSTR pluginIni);

} // namespace psrender
