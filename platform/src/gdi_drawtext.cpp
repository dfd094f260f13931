// DrawTextW: line breaking, alignment, prefixes, tabs, ellipsis and the
// measuring form (DT_CALCRECT).
#include "gdi_internal.h"
#include <algorithm>

namespace {

struct Line {
  std::u16string text;
  int underline = -1;  // index of the prefixed character
};

int Width(HDC hdc, const std::u16string &s) {
  SIZE sz{0, 0};
  if (!s.empty()) GetTextExtentPoint32W(hdc, s.data(), (INT)s.size(), &sz);
  return sz.cx;
}

std::u16string ExpandTabs(HDC hdc, const std::u16string &s, int tabChars, int aveWidth) {
  std::u16string out;
  int tabWidth = std::max(1, tabChars * aveWidth);
  for (char16_t c : s) {
    if (c != u'\t') {
      out += c;
      continue;
    }
    int w = Width(hdc, out);
    int next = (w / tabWidth + 1) * tabWidth;
    do out += u' '; while (Width(hdc, out) < next);
  }
  return out;
}

// Removes '&' prefixes; the character after a single '&' is remembered.
Line StripPrefix(const std::u16string &s, UINT fmt) {
  Line l;
  if (fmt & DT_NOPREFIX) {
    l.text = s;
    return l;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) {
      if (s[i + 1] != u'&') l.underline = (int)l.text.size();
      ++i;
    }
    l.text += s[i];
  }
  return l;
}

// Breaks one paragraph into lines no wider than width at blanks.
void WrapInto(HDC hdc, const std::u16string &para, int width, std::vector<std::u16string> &out) {
  size_t start = 0;
  while (start <= para.size()) {
    size_t end = para.size();
    if (Width(hdc, para.substr(start)) > width) {
      size_t lastFit = std::u16string::npos;
      for (size_t i = start; i < para.size(); ++i)
        if (para[i] == u' ') {
          if (Width(hdc, para.substr(start, i - start)) <= width) lastFit = i;
          else break;
        }
      end = lastFit == std::u16string::npos ? para.find(u' ', start) : lastFit;
      if (end == std::u16string::npos) end = para.size();
    }
    out.push_back(para.substr(start, end - start));
    if (end >= para.size()) break;
    start = end;
    while (start < para.size() && para[start] == u' ') ++start;
    if (start >= para.size()) break;
  }
}

} // namespace

extern "C" {

INT WINAPI DrawTextExW(HDC hdc, LPWSTR text, INT count, LPRECT rect, UINT format, LPDRAWTEXTPARAMS params) {
  (void)params;
  auto dc = plat::gdi::DCFrom(hdc);
  if (!dc || !rect || (!text && count)) return 0;
  std::u16string all = count < 0 ? std::u16string(text) : std::u16string(text, size_t(count));
  dc->Record(plat::gdi::Fmt("DrawTextW(\"%s\",%d,%d,%d,%d,%04X)", plat::ToUtf8(all).c_str(), rect->left, rect->top,
                            rect->right, rect->bottom, format));
  int tabChars = 8;
  if (format & DT_TABSTOP) {
    // The high byte of the low word is the tab length, not further flags.
    tabChars = (format >> 8) & 0xFF;
    if (!tabChars) tabChars = 8;
    format &= ~0xFF00u;
  }
  TEXTMETRICW tm{};
  GetTextMetricsW(hdc, &tm);
  int lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  int width = rect->right - rect->left;

  std::vector<std::u16string> paras;
  if (format & DT_SINGLELINE) {
    std::u16string s;
    for (char16_t c : all)
      if (c != u'\r' && c != u'\n') s += c;
    paras.push_back(s);
  } else {
    std::u16string cur;
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == u'\r' || all[i] == u'\n') {
        paras.push_back(cur);
        cur.clear();
        if (all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') ++i;
      } else {
        cur += all[i];
      }
    }
    paras.push_back(cur);
  }
  std::vector<Line> lines;
  for (auto &p : paras) {
    Line stripped = StripPrefix(p, format);
    std::u16string s = (format & DT_EXPANDTABS) ? ExpandTabs(hdc, stripped.text, tabChars, tm.tmAveCharWidth) : stripped.text;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      std::vector<std::u16string> parts;
      WrapInto(hdc, s, width, parts);
      for (auto &part : parts) lines.push_back(Line{part, -1});
      if (!lines.empty() && parts.size() == 1) lines.back().underline = stripped.underline;
    } else {
      lines.push_back(Line{s, stripped.underline});
    }
  }
  if ((format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) && (format & DT_SINGLELINE || lines.size() == 1)) {
    std::u16string &s = lines[0].text;
    if (Width(hdc, s) > width) {
      while (!s.empty() && Width(hdc, s + u"...") > width) s.pop_back();
      s += u"...";
      if (format & DT_MODIFYSTRING && text && count != 0) {
        size_t n = std::min(s.size(), all.size());
        std::copy(s.begin(), s.begin() + n, text);
      }
    }
  }
  int total = lineHeight * (int)lines.size();
  int maxWidth = 0;
  for (auto &l : lines) maxWidth = std::max(maxWidth, Width(hdc, l.text));

  int y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
  }
  if (format & DT_CALCRECT) {
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE) || maxWidth > width) rect->right = rect->left + maxWidth;
    rect->bottom = rect->top + total;
    return total;
  }
  UINT oldAlign = SetTextAlign(hdc, TA_LEFT | TA_TOP);
  for (auto &l : lines) {
    int w = Width(hdc, l.text);
    int x = (format & DT_CENTER) ? rect->left + (width - w) / 2 : (format & DT_RIGHT) ? rect->right - w : rect->left;
    if (!(format & DT_PREFIXONLY))
      ExtTextOutW(hdc, x, y, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, rect, l.text.data(), (UINT)l.text.size(), nullptr);
    if (l.underline >= 0 && !(format & DT_HIDEPREFIX)) {
      int ux = x + Width(hdc, l.text.substr(0, size_t(l.underline)));
      int uw = Width(hdc, l.text.substr(size_t(l.underline), 1));
      HPEN pen = CreatePen(PS_SOLID, 1, GetTextColor(hdc));
      HGDIOBJ old = SelectObject(hdc, pen);
      MoveToEx(hdc, ux, y + tm.tmAscent + 1, nullptr);
      LineTo(hdc, ux + uw, y + tm.tmAscent + 1);
      SelectObject(hdc, old);
      DeleteObject(pen);
    }
    y += lineHeight;
  }
  SetTextAlign(hdc, oldAlign);
  // With vertical placement the result is the offset to the bottom of the text.
  if (format & DT_SINGLELINE && format & (DT_VCENTER | DT_BOTTOM)) return y - rect->top;
  return total;
}

INT WINAPI DrawTextW(HDC hdc, LPCWSTR text, INT count, LPRECT rect, UINT format) {
  return DrawTextExW(hdc, const_cast<LPWSTR>(text), count, rect, format & ~DT_MODIFYSTRING, nullptr);
}

} // extern "C"
