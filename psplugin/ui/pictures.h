// The two bitmap painters of the plug-in's pages.
#pragma once
#include "winapi.h"

namespace psui {

// Draws bitmap bitmapId of module at the control's top-left corner; its
// magenta pixels leave the background visible. Returns TRUE.
BOOL DrawKeyedBitmap(HWND window, HMODULE module, INT controlId, INT bitmapId);
// Draws the bitmap 2 pixels inside the control's top-left corner through its
// own palette, framed by a sunken border.
void DrawFramedPaletteBitmap(HWND window, HMODULE module, INT bitmapId, INT controlId);

} // namespace psui
