// Pieces of document and page control shared by vector and raster jobs.
#pragma once
#include "pdev.h"

// Replaces the PDEV's document name by a copy of docName (none for NULL);
// FALSE without memory.
BOOL CopyDocumentName(PDEV *pdev, LPCWSTR docName);
// Cells of the N-up grid: columns x rows, each at least 1.
DWORD NupCells(const PDEV *pdev);
