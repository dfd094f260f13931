// Raster-mode sheet assembly and the colour library: a finished N-up page
// moved from the first cell of the sheet band to its own cell, cells cleared,
// the page-border patterns drawn into one-bit rows of the sheet, and the
// colour library loaded with its dither work area.
#pragma once
#include "pdev.h"

// Copies the page-sized cell at first to target in the band memory (rows of
// band width x 3 bytes) and whitens the copied source pixels. Pixels outside
// the band are left alone.
void MoveNupCell(PDEV *pdev, POINTL target, POINTL first);
// Whitens the rectangle of the band memory (cut to the band); TRUE.
BOOL ClearNupRect(PDEV *pdev, const RECTL &rect);
// Exchanges the rows of cells 0 .. last so that each cell takes the next
// one's pixels and the last takes cell 0's: the page drawn in cell 0 goes
// behind the pages moved into cells 1 .. last.
void RotateNupCells(PDEV *pdev, INT last);
// The N-up page borders of the 8 sheet rows from firstRow into rows (count
// one-bit rows of the raster state's plane width).
void DrawNupCellBorders(PDEV *pdev, BYTE *rows, INT firstRow, INT count);
// A horizontal border across one one-bit row, in the border pattern.
void DrawBorderRow(PDEV *pdev, BYTE *row);
// A vertical border: bit 0x80 >> shift of first and of the count - 1 bytes
// below it (one row apart), where the pattern at position + k is on.
void DrawBorderColumn(PDEV *pdev, BYTE *first, INT count, INT position, INT shift);

// Loads the colour library (the old driver folder first, then by its bare
// name), resolves its four exports and prepares the dither work area.
BOOL LoadColorLibrary(PDEV *pdev);
BOOL InitColorDither(PDEV *pdev);
// Frees the work area and unloads the library.
void ReleaseColorLibrary(PDEV *pdev);
