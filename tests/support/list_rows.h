// The rows of a list box as its window holds them (LB_GETCOUNT, LB_GETTEXT).
#pragma once
#include <string>
#include <vector>
#include "winapi.h"

namespace qxtest {

inline std::vector<std::u16string> ListRows(HWND list) {
  std::vector<std::u16string> rows;
  for (LRESULT i = 0, n = SendMessageW(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
    LRESULT len = SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0);
    std::u16string row(size_t(len > 0 ? len : 0) + 1, u'\0');
    row.resize(size_t(SendMessageW(list, LB_GETTEXT, WPARAM(i), LPARAM(row.data())) > 0 ? len : 0));
    rows.push_back(row);
  }
  return rows;
}

// The item list of a page of option items: the page's list box.
inline HWND ItemList(HWND page) {
  for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    WCHAR cls[16] = {};
    GetClassNameW(child, cls, 16);
    if (std::u16string(cls) == u"ListBox") return child;
  }
  return nullptr;
}

} // namespace qxtest
