// Paths of vector pages written as HP-GL/2: pen-up moves, polyline-encoded
// lines, absolute Bezier curves and ellipses through anisotropic scaling,
// into the printer's polygon buffer, then edged or filled.
#pragma once
#include "pdev.h"

// Ternary operation with the pen as pattern for the binary operation of the
// low four bits of a mix byte (R2_WHITE, 16, is index 0).
inline constexpr BYTE kMixRopTable[16] = {255, 0, 5, 10, 15, 80, 85, 90, 95, 160, 165, 170, 175, 240, 245, 250};
inline BYTE ForegroundRop(MIX mix) { return kMixRopTable[mix & 0xF]; }
inline BYTE BackgroundRop(MIX mix) { return kMixRopTable[(mix >> 8) & 0xF]; }
// The ROP3 written for a brush colour: black overprint turns 184, 252 and 240
// into 168 for black.
INT OverprintRop(PDEV *pdev, INT rop3, ULONG colour);

// Writes each record of the path; out is set once a point after a start
// point was written. FALSE for a Bezier record whose point count is not a
// multiple of 3.
BOOL EmitPathOutline(PDEV *pdev, PATHOBJ *path, BOOL *out, CLIPOBJ *clip, BOOL rectangleShortcut);
// Polylines as polygons of zero width (each subpath retraced backwards);
// FALSE when the path has Beziers.
BOOL BuildPolygonFromPath(PDEV *pdev, PATHOBJ *path, BOOL *out);
// A unit circle scaled into the path's bounding box.
BOOL DrawEllipsePath(PDEV *pdev, PATHOBJ *path);
// IP0,0,1016,1016 and SC with the resolution: one user unit per pixel again.
void RestoreUserScale(PDEV *pdev);
BOOL IsUnitTransform(PDEV *pdev, XFORMOBJ *xform);
