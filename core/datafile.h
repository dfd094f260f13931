// The model data files: QXPT.DAT, the value syntax shared by every data file,
// the layering of DefaultFile, CustomFile and built-in defaults, and the
// factory lists merged into QXPT.INI.
#pragma once
#include "library.h"
#include "text_routines.h"

namespace qxpt {

// ---- value syntax (a cursor walks a value buffer the parsers may edit) ----
LPWSTR ParseStringToken(WCHAR **cursor);
int ParseYesNo(WCHAR **cursor); // 1 yes, 0 no, 2 absent
DWORD ParseTrayMask(WCHAR **cursor);
DWORD ParseFinisherMask(WCHAR **cursor);
DWORD ParseIntrayMask(WCHAR **cursor);
int ParseDigits(LPCWSTR text, DWORD *value);
// Reads unsigned (or signed) items into out up to capacity; returns the count.
int ReadUIntList(LPWSTR text, INT *out, int capacity);
int ReadIntList(LPWSTR text, INT *out, int capacity);

// Built-in default of a tray and output mask (gives 0xAF5F0000).
extern const WCHAR kDefaultTrayMaskText[];
constexpr DWORD kAllEjsBits = 0xAF5F0000;

// ---- QXPT.DAT ----
// Reads a key of QXPT.DAT; with withFolder the driver folder precedes the
// value. Returns the value's length (0 when absent; out then holds only the
// folder, or is empty).
int ReadDriverDat(LPCWSTR section, LPCWSTR key, LPWSTR out, int cchOut, BOOL withFolder);
// A model key with the General fallback (StringResDLL, DialogResDLL, "Help File").
int ReadDriverDatGeneral(LPCWSTR model, LPCWSTR key, LPWSTR out, int cchOut);
// Path of a data file named by QXPT.DAT, with the driver folder; empty when
// the key is absent.
void ResolveDataFile(LPCWSTR section, LPCWSTR key, LPWSTR out, int cchOut);
// Ver of section VERSION; 0 for an absent key or file.
SHORT ReadDataVersion(LPCWSTR path);

// ---- layering ----
INT ReadModelInt(LPCWSTR section, LPCWSTR key, INT builtIn, LPCWSTR defaultFile, LPCWSTR customFile);
// Whole value text from CustomFile, else DefaultFile, else the built-in text.
void ReadModelText(LPCWSTR section, LPCWSTR key, LPCWSTR builtIn, LPCWSTR defaultFile, LPCWSTR customFile,
                   LPWSTR out, int cch);
// Yes/No of CustomFile if it has the key, else DefaultFile: 1, 0 or 2 (absent).
int ReadModelYesNo(LPCWSTR section, LPCWSTR key, LPCWSTR defaultFile, LPCWSTR customFile);
// Profile reads that ignore an empty file name (which would mean win.ini).
DWORD ReadProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD cch, LPCWSTR file);
UINT ReadProfileInt(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file);

// ---- factory lists of InitDataFile3 ----
void MergeFactoryUserPapers();
void MergeFactoryLongPapers();
void MergeFactoryWatermarks(LPCWSTR initData3, int count);
void WriteValCodePath();

} // namespace qxpt
