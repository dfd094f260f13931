// Driver items: the standard DEVMODE items, the output-option and mirror
// items and one item per PPD feature for the document sheet; the installable
// options and the host's own printer items for the printer sheet; and the
// way an item's selection goes into the settings.
#include "ps_host.h"

namespace pshost {
namespace {

std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }  // PPD text: ASCII

// The pointers these methods return lead into the store, and the items keep them until the sheet
// closes. The store must therefore outlive the items, and its elements must stay where they are.
struct Builder {
  Context &c;
  ItemStore &s;

  // Keeps a copy of the text, so a caller can pass a temporary such as Wide(name) and still use
  // the pointer afterwards.
  LPWSTR Text(const std::u16string &t) {
    s.texts.push_back(t);
    return s.texts.back().data();
  }
  // Turns each option text into one parameter. The array's address is taken only after the last
  // push_back, because growing the array may move it.
  POPTTYPE Type(BYTE type, const std::vector<std::u16string> &options) {
    s.params.emplace_back();
    auto &ps = s.params.back();
    for (auto &o : options) {
      OPTPARAM p{};
      p.cbSize = sizeof p;
      p.pData = Text(o);
      ps.push_back(p);
    }
    // A type without options still gets one blank parameter, which keeps pOptParam valid and
    // agrees with the Count of 1 below.
    if (ps.empty()) ps.push_back(OPTPARAM{sizeof(OPTPARAM), 0, 0, nullptr, 0, 0, {}});
    OPTTYPE t{};
    t.cbSize = sizeof t;
    t.Type = type;
    t.Count = WORD(options.empty() ? 1 : options.size());
    t.pOptParam = ps.data();
    s.types.push_back(t);
    return &s.types.back();
  }
  // An up-down item: the postfix, then the range in the second parameter.
  POPTTYPE Range(const std::u16string &postfix, LONG low, LONG high) {
    // The two texts make two parameters, so index 1 exists and can be overwritten: Range(u"%", 1,
    // 1000) leaves 1 in its IconID and 1000 in its lParam.
    POPTTYPE t = Type(TVOT_UDARROW, {postfix, u""});
    t->pOptParam[1].IconID = ULONG_PTR(low);
    t->pOptParam[1].lParam = high;
    return t;
  }
  OPTITEM &Add(LPWSTR name, BYTE dmPub, ULONG_PTR id, const char *keyword, POPTTYPE type, LONG sel, BYTE level = 1) {
    USERDATA u{};
    u.dwSize = sizeof u;
    u.dwItemID = id;
    // The keyword decides the path in ApplyItem: an item with one changes a PPD selection, an item
    // without one is told apart by dwItemID.
    if (keyword) {
      s.keywords.emplace_back(keyword);
      u.pKeyWordName = s.keywords.back().data();
    }
    s.userData.push_back(u);
    OPTITEM it{};
    it.cbSize = sizeof it;
    it.Level = level;
    it.Flags = OPTIF_CALLBACK;
    it.UserData = ULONG_PTR(&s.userData.back());
    it.pName = name;
    it.Sel = sel;
    it.pOptType = type;
    it.DMPubID = dmPub;
    // The returned reference, like the item addresses given to the plug-in, holds only while items
    // stays within its reserved capacity.
    s.items.push_back(it);
    return s.items.back();
  }
  POPTTYPE FeatureType(int fi) {
    std::vector<std::u16string> opts;
    for (auto &o : c.ppd.features[size_t(fi)].options) opts.push_back(Wide(o.text));
    return Type(TVOT_LISTBOX, opts);
  }
  LONG FeatureSel(int fi) {
    // Looks up the current selection's keyword among the options. A negative index or an unlisted
    // keyword shows the first option.
    int oi = fi < 0 ? -1 : c.ppd.features[size_t(fi)].Find(c.Selection(fi));
    return oi < 0 ? 0 : oi;
  }
  // A standard item that shows a PPD feature (paper, duplex, source, media).
  void FeatureItem(const char *name, BYTE dmPub, ULONG_PTR id, const char *keyword) {
    int fi = c.ppd.Index(keyword);
    // A PPD without this feature gets no item, so an item's position in the list differs between
    // printers; identify items by id, not by index.
    if (fi < 0) return;
    Add(Text(Wide(name)), dmPub, id, keyword, FeatureType(fi), FeatureSel(fi));
  }
};

// Features the standard items show.
bool Standard(const std::string &kw) {
  // PageRegion is listed although no standard item is built for it; otherwise the feature loop
  // would show a second paper list beside Paper Size.
  return kw == "PageSize" || kw == "PageRegion" || kw == "Duplex" || kw == "InputSlot" || kw == "MediaType";
}

} // namespace

void BuildDocumentItems(Context &c) {
  ItemStore &s = c.store;
  s = ItemStore{};
  // StartSheet accepts at most 256 plug-in items and checks the capacity before it resizes, so
  // addresses handed out in the first CommonUIProp call survive the second.
  s.items.reserve(64 + c.ppd.features.size() + 256);  // room for the plug-in's items in place
  Builder b{c, s};
  DEVMODEW *dm = c.Public();
  HostPrivate *p = c.Private();
  // ApplyItem reverses this coding: 0 is portrait, 1 landscape, 2 landscape with dwRotated set.
  // The rotated flag counts only in landscape.
  LONG orient = dm->dmOrientation == DMORIENT_LANDSCAPE ? (p->dwRotated ? 2 : 1) : 0;
  b.Add(b.Text(u"Orientation"), DMPUB_ORIENTATION, kItemOrientation, nullptr,
        b.Type(TVOT_2STATES, {u"Portrait", u"Landscape", u"Rotated Landscape"}), orient);
  b.Add(b.Text(u"Scaling"), DMPUB_SCALE, kItemScale, nullptr, b.Range(u"%", 1, 1000), dm->dmScale);
  b.Add(b.Text(u"Copy Count"), DMPUB_COPIES_COLLATE, kItemCopies, nullptr, b.Range(u"Copies", 1, 9999),
        dm->dmCopies);
  b.FeatureItem("Paper Source", DMPUB_DEFSOURCE, kItemSource, "InputSlot");
  // The resolution is rounded down to a listed step: 800 selects 600 dpi. Values below 600,
  // including the negative DMRES_ constants, select 300 dpi.
  b.Add(b.Text(u"Print Quality"), DMPUB_PRINTQUALITY, kItemQuality, nullptr,
        b.Type(TVOT_LISTBOX, {u"300 dpi", u"600 dpi", u"1200 dpi"}),
        dm->dmPrintQuality >= 1200 ? 2 : dm->dmPrintQuality >= 600 ? 1 : 0);
  b.Add(b.Text(u"Color"), DMPUB_COLOR, kItemColor, nullptr, b.Type(TVOT_2STATES, {u"Grayscale", u"Color"}),
        dm->dmColor == DMCOLOR_COLOR ? 1 : 0);
  b.FeatureItem("Duplex", DMPUB_DUPLEX, kItemDuplex, "Duplex");
  b.Add(b.Text(u"TrueType Font"), DMPUB_TTOPTION, kItemTTOption, nullptr,
        b.Type(TVOT_2STATES, {u"Substitute with Device Font", u"Download as Softfont"}),
        dm->dmTTOption == DMTT_DOWNLOAD ? 1 : 0);
  b.FeatureItem("Paper Size", DMPUB_FORMNAME, kItemPaper, "PageSize");
  b.Add(b.Text(u"Image Color Management"), DMPUB_ICMMETHOD, kItemIcmMethod, nullptr,
        b.Type(TVOT_2STATES, {u"ICM Disabled", u"ICM Handled by Host System"}), 0);
  b.Add(b.Text(u"ICM Intent"), DMPUB_ICMINTENT, kItemIcmIntent, nullptr,
        b.Type(TVOT_LISTBOX, {u"Pictures", u"Graphics", u"Proof", u"Match"}), 0);
  b.FeatureItem("Media Type", DMPUB_MEDIATYPE, kItemMediaType, "MediaType");
  b.Add(b.Text(u"Halftoning"), DMPUB_DITHERTYPE, kItemDither, nullptr,
        b.Type(TVOT_LISTBOX, {u"Auto Select", u"Super Cell"}), 0);
  // dwNup holds the position in this list, not the page count: "4" is stored as 2 and Booklet as
  // 6. Changing the list means changing the limit in ApplyItem too.
  b.Add(b.Text(u"Pages per Sheet"), DMPUB_NUP, kItemNup, nullptr,
        b.Type(TVOT_LISTBOX, {u"1", u"2", u"4", u"6", u"9", u"16", u"Booklet"}), LONG(p->dwNup));
  b.Add(b.Text(u"PostScript Output Option"), DMPUB_NONE, kItemOutputOption, nullptr,
        b.Type(TVOT_LISTBOX, {u"Optimize for Speed", u"Optimize for Portability", u"Encapsulated PostScript (EPS)",
                              u"Archive Format"}),
        LONG(p->dwDialect));
  b.Add(MAKEINTRESOURCEW(423), DMPUB_NONE, kItemMirror, nullptr, b.Type(TVOT_2STATES, {u"No", u"Yes"}),
        LONG(p->dwMirror));
  for (size_t i = 0; i < c.ppd.features.size(); ++i) {
    const PpdFeature &f = c.ppd.features[i];
    if (f.installable || Standard(f.keyword)) continue;
    // The id carries the feature's index in the PPD, not its position among the items, so skipped
    // features leave gaps in the ids.
    b.Add(b.Text(Wide(f.text)), DMPUB_NONE, kItemFeature + i, f.keyword.c_str(), b.FeatureType(int(i)),
          b.FeatureSel(int(i)));
  }
  // Marks the end of the driver's items. StartSheet puts the plug-in's items after it, and
  // ItemCallback calls ApplyItem only for those before it.
  s.driverCount = s.items.size();
}

void BuildPrinterItems(Context &c) {
  ItemStore &s = c.store;
  s = ItemStore{};
  s.items.reserve(16 + c.ppd.features.size() + 256);
  Builder b{c, s};
  // A heading at level 0, with the level 1 items below it. It has no type and no callback flag,
  // and ApplyItem refuses an item without a type.
  OPTITEM &group = b.Add(MAKEINTRESOURCEW(64798), DMPUB_NONE, kItemPrinterGroup, nullptr, nullptr, 0, 0);
  group.Flags = 0;
  for (size_t i = 0; i < c.ppd.features.size(); ++i) {
    const PpdFeature &f = c.ppd.features[i];
    if (!f.installable) continue;
    b.Add(b.Text(Wide(f.text)), DMPUB_NONE, kItemFeature + i, f.keyword.c_str(), b.FeatureType(int(i)),
          b.FeatureSel(int(i)));
  }
  // Each number serves twice: as the string resource of the item's name and as the key of its
  // value in printerItems.
  const std::pair<UINT, ItemId> own[] = {
      {404, kItemPrinter404}, {405, kItemPrinter405}, {440, kItemPrinter440}, {427, kItemPrinter427}, {428, kItemPrinter428}};
  for (auto [id, item] : own) {
    auto v = c.printerItems.find(id);
    // A value not yet stored shows as No; any stored value other than zero shows as Yes.
    b.Add(MAKEINTRESOURCEW(id), DMPUB_NONE, item, nullptr, b.Type(TVOT_2STATES, {u"No", u"Yes"}),
          v == c.printerItems.end() ? 0 : LONG(v->second ? 1 : 0));
  }
  s.driverCount = s.items.size();
}

// Writes one item's selection into the settings. On false, ItemCallback puts the old selection
// back, so refusals must come before anything is changed.
bool ApplyItem(Context &c, OPTITEM &item) {
  auto *u = reinterpret_cast<USERDATA *>(item.UserData);
  // Only the host's own items carry its USERDATA.
  bool ours = false;
  // Compares addresses without reading through u, because a plug-in's item may hold any value in
  // UserData.
  for (auto &d : c.store.userData) ours = ours || &d == u;
  if (!ours || !item.pOptType) return false;
  LONG sel = item.Sel;
  if (u->pKeyWordName) {
    int fi = c.ppd.Index(u->pKeyWordName);
    if (!c.Select(fi, sel)) return false;
    if (!c.ppd.features[size_t(fi)].installable) MirrorFeature(c, fi);
    return true;
  }
  // Negative selections end here, so the list cases below need to test only the upper limit.
  if (sel < 0) return false;
  DEVMODEW *dm = c.Public();
  HostPrivate *p = c.Private();
  switch (u->dwItemID) {
  case kItemOrientation:
    if (sel > 2) return false;
    dm->dmOrientation = SHORT(sel ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
    // Set on every change, so going from Rotated Landscape to another choice also clears the flag.
    p->dwRotated = sel == 2;
    return true;
  case kItemScale: if (sel < 1 || sel > 1000) return false; dm->dmScale = SHORT(sel); return true;
  case kItemCopies: if (sel < 1 || sel > 999) return false; dm->dmCopies = SHORT(sel); return true;
  // Both resolutions change together: selection 1 stores 600 in dmPrintQuality and in
  // dmYResolution.
  case kItemQuality: if (sel > 2) return false; dm->dmPrintQuality = dm->dmYResolution = SHORT(sel == 2 ? 1200 : sel ? 600 : 300); return true;
  case kItemColor: if (sel > 1) return false; dm->dmColor = SHORT(sel ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME); return true;
  case kItemTTOption: if (sel > 1) return false; dm->dmTTOption = SHORT(sel ? DMTT_DOWNLOAD : DMTT_SUBDEV); return true;
  case kItemIcmMethod: case kItemIcmIntent: case kItemDither: return sel < item.pOptType->Count;
  case kItemNup:
    if (sel > 6) return false;
    p->dwNup = DWORD(sel);
    p->bLayout = BYTE(sel);
    return true;
  case kItemOutputOption: if (sel > 3) return false; p->dwDialect = DWORD(sel); return true;
  case kItemMirror: if (sel > 1) return false; p->dwMirror = DWORD(sel); return true;
  case kItemPrinter404: c.printerItems[404] = DWORD(sel); return true;
  case kItemPrinter405: c.printerItems[405] = DWORD(sel); return true;
  case kItemPrinter440: c.printerItems[440] = DWORD(sel); return true;
  case kItemPrinter427: c.printerItems[427] = DWORD(sel); return true;
  case kItemPrinter428: c.printerItems[428] = DWORD(sel); return true;
  }
  return false;
}

} // namespace pshost
