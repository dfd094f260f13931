// The watermark the PostScript tests print: red upright bars, 200 points,
// Helvetica, at the page's centre, drawn over the page; stored in the
// plug-ins' DEVMODE section as the user-interface plug-in stores it.
#pragma once
#include "private_devmode.h"
#include <cstring>
#include <string>

namespace qxtest {

inline void SetCentreWatermark(OemPrivateDevMode &s, BYTE firstPageOnly = 0) {
  s.WatermarkIndex = 1;
  s.WatermarkSize = 200;
  s.WatermarkAngle = 0;
  s.WatermarkColor = 0x0000FF;
  std::memcpy(s.WatermarkRgbText, "1.00 0.00 0.00\0", 16);
  const std::u16string text = u"IIIIIIII", face = u"Helvetica";
  std::memcpy(s.WatermarkText, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  std::memcpy(s.WatermarkFace, face.c_str(), (face.size() + 1) * sizeof(WCHAR));
  s.WatermarkPosition = 3;
  s.WatermarkTrim = 0;
  s.WatermarkBackground = 0;
  s.WatermarkFirstPageOnly = firstPageOnly;
}

} // namespace qxtest
