// Vector-mode paint services shared by the blit, fill and text paths.
#pragma once
#include "palettes.h"  // SetSolidPenColours
#include "pdev.h"

// ROP3 codes that depend only on pattern and destination, in lookup order.
// A ROP3 is found by its first index (17 when absent, replaced by 13); the
// merge control reads the entry at index mod 16.
inline constexpr BYTE PatternRopTable[17] = {255, 0,   5,   10,  15,  80,  85,  90, 95,
                                             160, 165, 170, 175, 240, 245, 250, 255};

// A bit-block transfer on the device surface of a vector page, with the clip
// already prepared for the shifted page and the caller's own clip.
BOOL VectorBitBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *preparedClip, CLIPOBJ *callerClip,
                  XLATEOBJ *xlate, RECTL *targetRect, POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush,
                  POINTL *brushOrigin, ROP4 rop);
