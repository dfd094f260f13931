// The spool buffer of a PDEV, the PCL and HP-GL/2 emitters on it, and the
// library's own formatter.
#pragma once
#include <cstdarg>

#include "pdev.h"

BOOL SpoolWrite(PDEV *pdev, const void *bytes, DWORD length, DWORD *written);
BOOL SpoolFlush(PDEV *pdev);
// FALSE, with the last error of the write that failed, once a spool write
// of the job was lost (the abort bit is set); else TRUE. Every call that
// refuses a job for a lost write asks here, so it reports that write's error.
BOOL JobWritesWhole(PDEV *pdev);
// prefix: e.g. "\x1b*b"; letter lower case or 0; parameter may be NULL.
BOOL PclEscape(PDEV *pdev, const char *prefix, char letter, const char *parameter, BOOL final);
// Appends prefix, the decimal value and the letter to the buffer; the bytes
// appended, or -1 for a letter outside a..z. The caller leaves room.
INT AppendShortEscape(BufferRecord *buffer, const char *prefix, WORD value, char letter, BOOL final);
BOOL HpglPrintf(PDEV *pdev, const char *format, ...);
// Writes first, third, second; each when not NULL.
BOOL WritePjlStrings(PDEV *pdev, const char *first, const char *second, const char *third);

// printf-style formatter (%d %l %u %x %c %s %b and %f for 24.8 fixed point).
// Writes at most capacity - 1 characters and a NUL; returns the characters
// written.
INT FormatArgList(char *out, size_t capacity, const char *format, va_list args);
INT FormatText(char *out, size_t capacity, const char *format, ...);

// Command layer: language switch between PCL (0) and HP-GL/2 (1).
BOOL SetHpglMode(PDEV *pdev, INT mode);
