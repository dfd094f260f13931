// Resources of the printer font data module QXPT_F00: the resident-font
// directory (type 272), the font metrics (type 258) and the font alias list
// (type 373). All values little-endian; resource language 1033.
#pragma once
#include "winapi.h"
#include <cstddef>

#define FONTDIR_RESOURCE_TYPE 272
#define FONTDIR_RESOURCE_ID 1
#define FONTMETRICS_RESOURCE_TYPE 258
#define FONTALIAS_RESOURCE_TYPE 373
#define FONTALIAS_RESOURCE_ID 2

// FontDirectoryRecord attribute bits.
#define FONT_ATTR_LIGHT 0x00000010u
#define FONT_ATTR_DEMIBOLD 0x00000020u
#define FONT_ATTR_BLACK 0x00000040u
#define FONT_ATTR_PROPORTIONAL 0x00000080u
#define FONT_ATTR_PROPORTIONAL_PLACEMENT 0x00000100u
#define FONT_ATTR_FIXED_BITMAP_STYLE 0x00000200u
#define FONT_ATTR_BOLD 0x00000400u
#define FONT_ATTR_FAMILY_BASE 0x00000800u
#define FONT_ATTR_EXTRABOLD 0x00001000u
#define FONT_ATTR_MEDIUM 0x00002000u
#define FONT_ATTR_TRUETYPE_COMPATIBLE 0x00004000u
#define FONT_ATTR_NOT_SUBSTITUTE 0x00010000u
#define FONT_ATTR_DBCS_SUBSTITUTE 0x00020000u
#define FONT_ATTR_ANY_BOLD (FONT_ATTR_DEMIBOLD | FONT_ATTR_BOLD | FONT_ATTR_EXTRABOLD)

// FontDirectoryRecord style bits.
#define FONT_STYLE_PLAIN_TEXT 0x00000001u
#define FONT_STYLE_FIXED_SIZE 0x0000000Fu
#define FONT_STYLE_FIXED_12POINT 0x00000006u
#define FONT_STYLE_FIXED_8_5POINT 0x00000008u
#define FONT_STYLE_HEIGHT_64_797 0x00000010u
#define FONT_STYLE_OCR 0x00000020u
#define FONT_STYLE_LINE_PRINTER 0x00000040u
#define FONT_STYLE_PLAIN_TEXT_BRACKET 0x00000080u
#define FONT_STYLE_EM_625_720 0x00000100u
#define FONT_STYLE_ITALIC 0x00000200u
#define FONT_STYLE_EM_102_72 0x00000400u
#define FONT_STYLE_EM_31_72 0x00000800u
#define FONT_STYLE_OVERSTRIKE_BOLD_SIM 0x00001000u
#define FONT_STYLE_OVERSTRIKE_ALWAYS 0x00002000u
#define FONT_STYLE_CONDENSED 0x00004000u
#define FONT_STYLE_CONDENSED_ITALIC 0x00008000u

// Head of a FontDirectory (and of a FontAliasList): the record count and the
// byte length of everything after the head; the resource is exactly
// sizeof(FontDirectoryHeader) + length bytes.
typedef struct FontDirectoryHeader {
  DWORD count;
  DWORD length;
} FontDirectoryHeader;
static_assert(sizeof(FontDirectoryHeader) == 8 && offsetof(FontDirectoryHeader, length) == 4);

// One resident font. In the resource, faceNameOffset and adjustTableOffset
// count from the first record; a reader's copy replaces the face-name offset
// by the name's address and fills the two reader slots.
typedef struct FontDirectoryRecord {
  union {
    ULONGLONG faceNameOffset;
    LPCWSTR faceName;
  };
  WORD glyphSetId;      // 0: from the IFIMETRICS character set
  WORD glyphSetVariant;
  WORD metricsId;       // id of the font's FontMetrics resource
  WORD codePage;        // 932, 936, 949, 950 for a double-byte font, else 0
  DWORD labelModeFlag;
  DWORD attributes;     // FONT_ATTR_*
  union {
    ULONGLONG readerSlot1;
    const void *fontRow;  // a reader's row matching this face (model printer font, default substitution)
  };
  union {
    ULONGLONG readerSlot2;
    void *metrics;        // a reader's copy of the FontMetrics
  };
  ULONGLONG adjustTableOffset;
  DWORD adjustTableEntries;  // 0: no table
  DWORD style;               // FONT_STYLE_*
  DWORD verticalVariant;
  DWORD pclTypeface;
  char symbolSet[4];         // ASCII, NUL-padded
  DWORD reserved;
} FontDirectoryRecord;
static_assert(sizeof(FontDirectoryRecord) == 72 && sizeof(void *) == 8);
static_assert(offsetof(FontDirectoryRecord, faceNameOffset) == 0 && offsetof(FontDirectoryRecord, glyphSetId) == 8 &&
              offsetof(FontDirectoryRecord, glyphSetVariant) == 10 && offsetof(FontDirectoryRecord, metricsId) == 12 &&
              offsetof(FontDirectoryRecord, codePage) == 14 && offsetof(FontDirectoryRecord, labelModeFlag) == 16 &&
              offsetof(FontDirectoryRecord, attributes) == 20 && offsetof(FontDirectoryRecord, readerSlot1) == 24 &&
              offsetof(FontDirectoryRecord, readerSlot2) == 32 &&
              offsetof(FontDirectoryRecord, adjustTableOffset) == 40 &&
              offsetof(FontDirectoryRecord, adjustTableEntries) == 48 && offsetof(FontDirectoryRecord, style) == 52 &&
              offsetof(FontDirectoryRecord, verticalVariant) == 56 && offsetof(FontDirectoryRecord, pclTypeface) == 60 &&
              offsetof(FontDirectoryRecord, symbolSet) == 64 && offsetof(FontDirectoryRecord, reserved) == 68);

// Entry of a character-adjustment table (font units, sorted by code).
typedef struct FontAdjustEntry {
  WORD code;
  SHORT dx;
  SHORT dy;
} FontAdjustEntry;
static_assert(sizeof(FontAdjustEntry) == 6 && offsetof(FontAdjustEntry, dx) == 2 && offsetof(FontAdjustEntry, dy) == 4);

// Extended text metrics of a printer font, in the printer-driver order.
typedef struct EXTTEXTMETRIC {
  SHORT etmSize;
  SHORT etmPointSize;
  SHORT etmOrientation;
  SHORT etmMasterHeight;
  SHORT etmMinScale;
  SHORT etmMaxScale;
  SHORT etmMasterUnits;
  SHORT etmCapHeight;
  SHORT etmXHeight;
  SHORT etmLowerCaseAscent;
  SHORT etmLowerCaseDescent;
  SHORT etmSlant;
  SHORT etmSuperScript;
  SHORT etmSubScript;
  SHORT etmSuperScriptSize;
  SHORT etmSubScriptSize;
  SHORT etmUnderlineOffset;
  SHORT etmUnderlineWidth;
  SHORT etmDoubleUpperUnderlineOffset;
  SHORT etmDoubleLowerUnderlineOffset;
  SHORT etmDoubleUpperUnderlineWidth;
  SHORT etmDoubleLowerUnderlineWidth;
  SHORT etmStrikeOutOffset;
  SHORT etmStrikeOutWidth;
  SHORT etmKernPairs;
  SHORT etmKernTracks;
} EXTTEXTMETRIC;
static_assert(sizeof(EXTTEXTMETRIC) == 52 && offsetof(EXTTEXTMETRIC, etmMasterHeight) == 6 &&
              offsetof(EXTTEXTMETRIC, etmMasterUnits) == 12 && offsetof(EXTTEXTMETRIC, etmCapHeight) == 14 &&
              offsetof(EXTTEXTMETRIC, etmSlant) == 22 && offsetof(EXTTEXTMETRIC, etmUnderlineOffset) == 32 &&
              offsetof(EXTTEXTMETRIC, etmStrikeOutOffset) == 44 && offsetof(EXTTEXTMETRIC, etmKernPairs) == 48 &&
              offsetof(EXTTEXTMETRIC, etmKernTracks) == 50);

#define FONTMETRICS_VERSION 0x00010000u
#define FONTMETRICS_PSNAME_OFFSET 0x250u
// The IFIMETRICS block is stored without the 64-bit alignment member.
#define FONTMETRICS_IFI_FIXED_SIZE 184u

// Fixed part of a FontMetrics resource; the PostScript name (ASCII) and the
// IFIMETRICS block follow at the offsets given. A double-byte font continues
// the width array past 256 entries and moves the name behind it.
typedef struct FontMetricsHeader {
  DWORD version;          // FONTMETRICS_VERSION
  DWORD size;             // of the whole resource
  DWORD psNameOffset;
  DWORD ifiMetricsOffset;
  DWORD kernPairCount;
  DWORD kernTableOffset;  // FD_KERNINGPAIR array
  DWORD reserved;
  EXTTEXTMETRIC etm;
  WORD widths[256];       // advances of codes 0-255, 1000 units per em
} FontMetricsHeader;
static_assert(sizeof(FontMetricsHeader) == FONTMETRICS_PSNAME_OFFSET && offsetof(FontMetricsHeader, size) == 4 &&
              offsetof(FontMetricsHeader, psNameOffset) == 8 && offsetof(FontMetricsHeader, ifiMetricsOffset) == 12 &&
              offsetof(FontMetricsHeader, kernPairCount) == 16 && offsetof(FontMetricsHeader, kernTableOffset) == 20 &&
              offsetof(FontMetricsHeader, reserved) == 24 && offsetof(FontMetricsHeader, etm) == 28 &&
              offsetof(FontMetricsHeader, widths) == 80);
