// The host's DEVMODE: public part, private part and the plug-in's section;
// defaults, merging of a caller's DEVMODE, and the installed options kept
// in printer data.
#include "ps_host.h"
#include <cstring>

namespace pshost {
namespace {

void SetFormName(DEVMODEW *dm, const std::string &text) {
  memset(dm->dmFormName, 0, sizeof dm->dmFormName);
  for (size_t i = 0; i < text.size() && i < 31; ++i) dm->dmFormName[i] = WCHAR(BYTE(text[i]));
}

// The standard DEVMODE paper numbers (DMPAPER_*) of the PPD's standard
// page-size names.
constexpr struct {
  const char *keyword;
  SHORT paper;
} kStandardPapers[] = {
    {"Letter", 1}, {"LetterSmall", 2}, {"Tabloid", 3}, {"Ledger", 4}, {"Legal", 5}, {"Statement", 6},
    {"Executive", 7}, {"A3", 8}, {"A4", 9}, {"A4Small", 10}, {"A5", 11}, {"B4", 12}, {"B5", 13},
    {"Folio", 14}, {"Quarto", 15}, {"10x14", 16}, {"11x17", 17}, {"Note", 18}, {"Env9", 19}, {"Env10", 20},
    {"EnvDL", 27}, {"EnvC5", 28}, {"EnvC3", 29}, {"EnvC4", 30}, {"EnvC6", 31}, {"EnvB4", 33}, {"EnvB5", 34},
    {"EnvB6", 35}, {"EnvItalian", 36}, {"EnvMonarch", 37}, {"EnvPersonal", 38}, {"FanFoldUS", 39},
    {"FanFoldGerman", 40}, {"FanFoldGermanLegal", 41}, {"ISOB4", 42}, {"Postcard", 43}, {"A2", 66},
    {"DoublePostcard", 69}, {"A6", 70},
};
constexpr SHORT kDmPaperUser = 256;  // DMPAPER_USER

// Paper number of a PageSize option: the standard number of a standard
// name, else one of the driver's own forms, numbered after DMPAPER_USER by
// the option's place in the PPD.
SHORT PaperNumber(const PpdFeature &f, int option) {
  const std::string &kw = f.options[size_t(option)].keyword;
  for (const auto &s : kStandardPapers)
    if (kw == s.keyword) return s.paper;
  return SHORT(kDmPaperUser + 1 + option);
}

// The PageSize option a caller's public paper fields name, or -1: the paper
// number first, then the form name (option text or keyword).
int PaperOption(const PpdFeature &f, const DEVMODEW *in, bool number, bool form) {
  for (size_t i = 0; number && i < f.options.size(); ++i)
    if (PaperNumber(f, int(i)) == in->dmPaperSize) return int(i);
  std::string name;
  for (size_t i = 0; form && i < 31 && in->dmFormName[i]; ++i) {
    if (in->dmFormName[i] > 0x7E) return -1;  // PPD texts are ASCII
    name += char(in->dmFormName[i]);
  }
  for (size_t i = 0; !name.empty() && i < f.options.size(); ++i)
    if (f.options[i].text == name || f.options[i].keyword == name) return int(i);
  return -1;
}

} // namespace

void MirrorFeature(Context &c, int feature) {
  const PpdFeature &f = c.ppd.features[size_t(feature)];
  std::string opt = c.Selection(feature);
  DEVMODEW *dm = c.Public();
  if (f.keyword == "Duplex") {
    dm->dmDuplex = SHORT(opt == "DuplexNoTumble" ? DMDUP_VERTICAL : opt == "DuplexTumble" ? DMDUP_HORIZONTAL : DMDUP_SIMPLEX);
  } else if (f.keyword == "PageSize") {
    int oi = f.Find(opt);
    if (oi >= 0) {
      SetFormName(dm, f.options[size_t(oi)].text);
      dm->dmPaperSize = PaperNumber(f, oi);
    }
  }
}

void DefaultDevMode(Context &c) {
  DWORD oemSize = 0;
  if (c.plugin.ui) {
    OEMDMPARAM p{};
    p.cbSize = sizeof p;
    p.pdriverobj = &c.uiObj;
    p.hPrinter = c.printer;
    p.hModule = c.plugin.module;
    if (SUCCEEDED(c.plugin.ui->DevMode(OEMDM_SIZE, &p))) oemSize = p.cbBufSize;
    if (oemSize > 0x8000) oemSize = 0;  // not a size a section can have
  }
  c.devmode.assign(kPublicSize + sizeof(HostPrivate) + oemSize, 0);
  DEVMODEW *dm = c.Public();
  for (size_t i = 0; i < c.name.size() && i < 31; ++i) dm->dmDeviceName[i] = c.name[i];
  dm->dmSpecVersion = 0x0401;
  dm->dmDriverVersion = kDriverVersion;
  dm->dmSize = WORD(kPublicSize);
  dm->dmDriverExtra = WORD(sizeof(HostPrivate) + oemSize);
  dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_SCALE | DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY |
                 DM_COLOR | DM_DUPLEX | DM_YRESOLUTION | DM_TTOPTION | DM_COLLATE | DM_FORMNAME | DM_MEDIATYPE;
  dm->dmOrientation = DMORIENT_PORTRAIT;
  dm->dmPaperSize = DMPAPER_A4;
  dm->dmScale = 100;
  dm->dmCopies = 1;
  dm->dmDefaultSource = DMBIN_FORMSOURCE;
  dm->dmPrintQuality = 600;
  dm->dmYResolution = 600;
  dm->dmColor = DMCOLOR_COLOR;
  dm->dmDuplex = DMDUP_SIMPLEX;
  dm->dmTTOption = DMTT_SUBDEV;
  dm->dmCollate = DMCOLLATE_TRUE;
  dm->dmMediaType = DMMEDIA_STANDARD;
  SetFormName(dm, "A4");
  HostPrivate *p = c.Private();
  p->dwSignature = kHostSignature;
  p->wSize = WORD(sizeof(HostPrivate));
  p->wOemSize = WORD(oemSize);
  for (size_t i = 0; i < c.ppd.features.size() && i < sizeof p->selections; ++i)
    p->selections[i] = BYTE(c.ppd.features[i].defaultIndex);
  for (size_t i = 0; i < c.ppd.features.size(); ++i)
    if (!c.ppd.features[i].installable) MirrorFeature(c, int(i));
  if (oemSize) {
    OEMDMPARAM op{};
    op.cbSize = sizeof op;
    op.pdriverobj = &c.uiObj;
    op.hPrinter = c.printer;
    op.hModule = c.plugin.module;
    op.pPublicDMIn = nullptr;
    op.pPublicDMOut = c.Public();
    op.pOEMDMOut = c.OemSection();
    op.cbBufSize = oemSize;
    c.plugin.ui->DevMode(OEMDM_DEFAULT, &op);
  }
}

namespace {

// Public fields the caller marks, within the bytes the caller has.
bool Has(const DEVMODEW *in, DWORD flag, size_t off, size_t size) {
  return (in->dmFields & flag) && off + size <= in->dmSize;
}

// The caller's public fields, then its private part and the plug-in's
// section when they are ours and whole.
void MergeParts(Context &c, const DEVMODEW *in) {
  DEVMODEW *dm = c.Public();
#define TAKE(flag, field) \
  if (Has(in, flag, offsetof(DEVMODEW, field), sizeof dm->field)) dm->field = in->field
  TAKE(DM_ORIENTATION, dmOrientation);
  TAKE(DM_PAPERSIZE, dmPaperSize);
  TAKE(DM_SCALE, dmScale);
  TAKE(DM_COPIES, dmCopies);
  TAKE(DM_DEFAULTSOURCE, dmDefaultSource);
  TAKE(DM_PRINTQUALITY, dmPrintQuality);
  TAKE(DM_COLOR, dmColor);
  TAKE(DM_DUPLEX, dmDuplex);
  TAKE(DM_YRESOLUTION, dmYResolution);
  TAKE(DM_TTOPTION, dmTTOption);
  TAKE(DM_COLLATE, dmCollate);
  TAKE(DM_MEDIATYPE, dmMediaType);
#undef TAKE
  if (Has(in, DM_FORMNAME, offsetof(DEVMODEW, dmFormName), sizeof dm->dmFormName)) {
    memcpy(dm->dmFormName, in->dmFormName, sizeof dm->dmFormName);
    dm->dmFormName[31] = 0;
  }
  if (dm->dmOrientation != DMORIENT_PORTRAIT && dm->dmOrientation != DMORIENT_LANDSCAPE)
    dm->dmOrientation = DMORIENT_PORTRAIT;
  if (dm->dmCopies < 1) dm->dmCopies = 1;
  if (dm->dmScale < 1 || dm->dmScale > 1000) dm->dmScale = 100;
  // The private part only when it is ours, whole, inside the caller's bytes.
  if (in->dmSize != kPublicSize || in->dmDriverExtra < sizeof(HostPrivate)) return;
  const BYTE *src = reinterpret_cast<const BYTE *>(in) + kPublicSize;
  HostPrivate ip;
  memcpy(&ip, src, sizeof ip);
  if (ip.dwSignature != kHostSignature || ip.wSize != sizeof(HostPrivate)) return;
  HostPrivate *p = c.Private();
  if (ip.dwDialect <= 3) p->dwDialect = ip.dwDialect;
  if (ip.dwNup <= 6) p->dwNup = ip.dwNup;
  p->dwMirror = ip.dwMirror ? 1 : 0;
  p->dwRotated = ip.dwRotated ? 1 : 0;
  p->bLayout = ip.bLayout;
  for (size_t i = 0; i < c.ppd.features.size() && i < sizeof p->selections; ++i)
    if (ip.selections[i] < c.ppd.features[i].options.size()) p->selections[i] = ip.selections[i];
  // The plug-in's section: passed only when its header is whole and its size
  // stays inside the caller's DEVMODE.
  DWORD avail = in->dmDriverExtra - DWORD(sizeof(HostPrivate));
  if (!c.plugin.ui || !c.OemSize() || avail < sizeof(OEM_DMEXTRAHEADER)) return;
  OEM_DMEXTRAHEADER h;
  memcpy(&h, src + sizeof(HostPrivate), sizeof h);
  if (h.dwSize < sizeof(OEM_DMEXTRAHEADER) || h.dwSize > avail) return;
  std::vector<BYTE> section(src + sizeof(HostPrivate), src + sizeof(HostPrivate) + h.dwSize);
  OEMDMPARAM op{};
  op.cbSize = sizeof op;
  op.pdriverobj = &c.uiObj;
  op.hPrinter = c.printer;
  op.hModule = c.plugin.module;
  op.pPublicDMIn = const_cast<DEVMODEW *>(in);
  op.pPublicDMOut = c.Public();
  op.pOEMDMIn = section.data();
  op.pOEMDMOut = c.OemSection();
  op.cbBufSize = c.OemSize();
  c.plugin.ui->DevMode(OEMDM_MERGE, &op);
}

// The public duplex field the caller marks chooses the Duplex feature's
// option, as an application sets it; a constraint (no duplex unit, a paper
// that cannot turn) keeps the selection, and the field follows it again.
void TakePublicDuplex(Context &c, const DEVMODEW *in) {
  if (!Has(in, DM_DUPLEX, offsetof(DEVMODEW, dmDuplex), sizeof in->dmDuplex)) return;
  const int fi = c.ppd.Index("Duplex");
  if (fi < 0) return;
  const char *option = in->dmDuplex == DMDUP_VERTICAL     ? "DuplexNoTumble"
                       : in->dmDuplex == DMDUP_HORIZONTAL ? "DuplexTumble"
                                                          : "None";
  c.Select(fi, c.ppd.features[size_t(fi)].Find(option));
  MirrorFeature(c, fi);
}

// A paper the caller's public fields name is the PageSize selection (a
// constrained one is refused); the public paper fields then follow the
// selection, so that they never disagree with it.
void TakePublicPaper(Context &c, const DEVMODEW *in) {
  int fi = c.ppd.Index("PageSize");
  if (fi < 0) return;
  const PpdFeature &f = c.ppd.features[size_t(fi)];
  int oi = PaperOption(f, in, Has(in, DM_PAPERSIZE, offsetof(DEVMODEW, dmPaperSize), sizeof in->dmPaperSize),
                       Has(in, DM_FORMNAME, offsetof(DEVMODEW, dmFormName), sizeof in->dmFormName));
  if (oi >= 0) c.Select(fi, oi);
  MirrorFeature(c, fi);
}

} // namespace

void MergeDevMode(Context &c, const DEVMODEW *in) {
  if (!in || in->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return;
  MergeParts(c, in);
  TakePublicPaper(c, in);
  TakePublicDuplex(c, in);
}

void CurrentDevMode(Context &c) {
  DefaultDevMode(c);
  DWORD need = 0;
  GetPrinterW(c.printer, 2, nullptr, 0, &need);
  std::vector<BYTE> pi(need ? need : 1);
  if (GetPrinterW(c.printer, 2, pi.data(), need, &need)) {
    auto *p2 = reinterpret_cast<PRINTER_INFO_2W *>(pi.data());
    if (p2->pDevMode) MergeDevMode(c, p2->pDevMode);
  }
}

// ---- installed options ------------------------------------------------------
std::map<std::string, std::string> ParseFeatureKeyword(const BYTE *data, DWORD size) {
  std::map<std::string, std::string> out;
  DWORD i = 0;
  while (i < size && data[i]) {
    std::string kw, opt;
    while (i < size && data[i]) kw += char(data[i++]);
    ++i;  // keyword's NUL
    while (i < size && data[i] && data[i] != '\n') opt += char(data[i++]);
    while (i < size && data[i] != '\n') ++i;  // up to the entry's line feed
    ++i;
    out[kw] = opt;
  }
  return out;
}

std::string FormatFeatureKeyword(const std::vector<std::pair<std::string, std::string>> &entries) {
  std::string s;
  for (auto &[kw, opt] : entries) {
    s += kw;
    s += '\0';
    s += opt;
    s += '\0';
    s += '\n';
  }
  s += '\0';
  s += '\0';
  return s;
}

bool LoadInstalled(Context &c) {
  c.installed.clear();
  BYTE buf[256];
  DWORD type = 0, need = 0;
  auto read = [&](LPCWSTR name, LPBYTE data, DWORD size) {
    DWORD e = GetPrinterDataW(c.printer, const_cast<LPWSTR>(name), &type, data, size, &need);
    if (e == ERROR_NOT_ENOUGH_MEMORY) SetLastError(e);
    return e;
  };
  DWORD e = read(u"FeatureKeyword", buf, sizeof buf);
  if (e == ERROR_NOT_ENOUGH_MEMORY) return false;
  if (e == ERROR_SUCCESS) c.installed = ParseFeatureKeyword(buf, need);
  for (UINT id : {404u, 405u, 440u, 427u, 428u}) {
    DWORD v = 0;
    std::u16string name = u"HostItem" + std::u16string(1, u'0' + id / 100) + char16_t(u'0' + id / 10 % 10) +
                          char16_t(u'0' + id % 10);
    e = read(name.c_str(), reinterpret_cast<LPBYTE>(&v), sizeof v);
    if (e == ERROR_NOT_ENOUGH_MEMORY) return false;
    if (e == ERROR_SUCCESS) c.printerItems[id] = v;
  }
  return true;
}

void SaveInstalled(Context &c) {
  // Printer data is written through a handle with full access.
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(c.name.data(), &h, &all)) h = nullptr;
  ScopedHandle full(h, ClosePrinter);
  HANDLE printer = h ? h : c.printer;
  std::vector<std::pair<std::string, std::string>> entries;
  for (const PpdFeature &f : c.ppd.features)
    if (f.installable) entries.push_back({f.keyword, c.Selection(c.ppd.Index(f.keyword))});
  std::string s = FormatFeatureKeyword(entries);
  if (s.size() <= 256) {
    DWORD size = DWORD(s.size());
    SetPrinterDataW(printer, const_cast<LPWSTR>(u"FeatureKeyword"), REG_BINARY,
                    reinterpret_cast<LPBYTE>(s.data()), size);
    SetPrinterDataW(printer, const_cast<LPWSTR>(u"FeatureKeywordSize"), REG_DWORD,
                    reinterpret_cast<LPBYTE>(&size), sizeof size);
  }
  for (auto &[id, v] : c.printerItems) {
    std::u16string name = u"HostItem" + std::u16string(1, u'0' + id / 100) + char16_t(u'0' + id / 10 % 10) +
                          char16_t(u'0' + id % 10);
    DWORD value = v;
    SetPrinterDataW(printer, name.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&value), sizeof value);
  }
}

} // namespace pshost
