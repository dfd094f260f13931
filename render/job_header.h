// The pieces of the vector job header that the page set-up and the raster
// framing share: media selection, cover pages, tray and finishing lines,
// colour matching, and the PJL line writers.
#pragma once
#include <cstddef>
#include <initializer_list>

#include "pdev.h"

// Paper and source of one tray as the printer knows them.
struct MediaSelection {
  INT kind;                    // the source id, or 7 for a paper-type source
  INT pclSource;               // Esc&l#H value
  const char *mediaType;       // QELMEDIATYPEINTRAYn value, or NULL
  const char *weight;          // QELMEDIAINTRAYn value, or NULL
  const char *paperTypeName;   // PCL media-type name, "" when none
  INT mediaCode;               // the media type code it was made from
};
MediaSelection MapMediaSelection(INT source, INT mediaCode, BOOL manualFeeder, BOOL envelopeModel);
// The selection of the current page: the cover source on a cover page, tray
// 4 for the papers 257 and 258.
MediaSelection PageMediaSelection(PDEV *pdev);
BOOL IsCoverPage(PDEV *pdev);
void WriteTrayMediaSettings(PDEV *pdev, INT kind, const char *mediaType, const char *weight);
// The finishing lines; returns the finishing edge code (bits 0 and 1).
INT WriteFinishingSettings(PDEV *pdev);
void WriteColorMatchingSettings(PDEV *pdev);
// value / 10 with one decimal ("8.5", "0.7"); value is not negative.
void FormatInchTenths(char *buffer, size_t capacity, INT value);
// Esc*v1S written whatever the foreground cache holds.
void SelectForegroundForced(PDEV *pdev);
// Esc&l#X (uncollated normal jobs) and Esc&l#S of the job set-up.
void WriteCopiesAndDuplex(PDEV *pdev);
// Pages printed on one long-paper sheet for a page of this length along the
// feed (0.1 mm): 20, 5, 2 or 1.
INT LongPaperPagesPerSheet(INT feedLength);

// "key" + value + LF; no value writes key + LF.
void PjlLine(PDEV *pdev, const char *key, const char *value = nullptr);
void PjlNumberLine(PDEV *pdev, const char *key, INT value);
// The nine bytes Esc%-12345X.
void WriteUel(PDEV *pdev);
// Copies text into a quoted PJL value: a double quote becomes a single one
// and control bytes (line ends, Esc) become blanks, so the value cannot end
// early or start a new command. At most capacity - 1 bytes, NUL-terminated.
void QuotedPjlText(char *out, size_t capacity, const char *text, size_t length);

// Model capability and paper tests shared by the framing.
bool ModelHas(const PDEV *pdev, DWORD flag);
bool PaperIn(INT paper, std::initializer_list<INT> ids);
// Paper ids that the job framing treats as custom sizes.
bool IsCustomPaperId(INT paper);
// dmPaperSize of an envelope-mode model's envelopes fed from tray 4 only.
bool IsFrontTrayEnvelope(const PDEV *pdev);
