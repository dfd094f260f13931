// The PCL picture frame of each logical page, N-up cells, cell borders,
// poster registration marks and the sheet end.
#pragma once
#include "pdev.h"

BOOL SetPictureFrame(PDEV *pdev);
BOOL SetLogicalPageOrigin(PDEV *pdev, BOOL skipAnchor);
BOOL DrawNupBorders(PDEV *pdev);
BOOL MovePclCursorUnscaled(PDEV *pdev, POINTL point);
// Esc*c<w>x<h>Y: the frame size in decipoints of a size in pixels.
void WriteFrameSize(PDEV *pdev, LONG width, LONG height);
// The poster's grid and the tile of the current sheet (the page counter
// modulo the tile count), row by row.
void PosterTile(const PDEV *pdev, INT *columns, INT *rows, INT *column, INT *row);
