// The driver's DEVMODE: a model's default record, the merge of a caller's
// record into it, the checks that keep every field in range, conversions
// between DEVMODE sizes and the protected password field.
#pragma once
#include "driver_devmode.h"
#include "model_data.h"

#ifndef CDM_CONVERT
#define CDM_CONVERT 0x01
#define CDM_CONVERT351 0x02
#define CDM_DRIVER_DEFAULT 0x04
#endif
#ifndef DMTT_DOWNLOAD
#define DMTT_BITMAP 1
#define DMTT_DOWNLOAD 2
#define DMTT_SUBDEV 3
#define DMTT_DOWNLOAD_OUTLINE 4
#endif

namespace qxpt {

constexpr WORD kDevModePublicSize = 220;
constexpr DWORD kDriverDevModeSize = sizeof(DriverDevMode);
// The smallest private part the merge accepts from a caller.
constexpr WORD kMinAcceptedDriverExtra = 660;

// ---- defaults ----
// The default record of a loaded model (always 1).
int FillDefaultDevMode(DriverDevMode *devMode, ModelRecord *record, LPCWSTR printerName, LPCWSTR modelName);
// The default record of a printer's model, with the model data's version
// stamps; 0 and the buffer untouched when the driver cannot be read or
// memory ran out (last error ERROR_NOT_ENOUGH_MEMORY), also for the model's
// entry in the model cache.
int BuildDefaultDevMode(DriverDevMode *devMode, LPCWSTR printerName, HANDLE printer);
// A key of QXPT.DAT by number from the model's section (then [General]).
// The file part of path (a buffer of pathCch characters) becomes QXPT.DAT.
// out holds at most 40 characters and the NUL; returns the length read.
int ReadDatSection(int keyNumber, LPCWSTR model, LPWSTR out, LPWSTR path, int pathCch);

// ---- values of the default settings ----
// The derived colour mode kept in word +416 of a DefaultSettings.
void StoreDerivedColourMode(DefaultSettings *d, SHORT c);
SHORT DerivedColourMode(const DefaultSettings *d);
// Colour mode c (0, 1 colour; 2 off) and colour tab mode of UDColorTabPosition.
void DeriveColourMode(int t, bool shortMenu, SHORT *c, SHORT *tabMode);
// +36, +80, +840 and +16 as the default settings give them.
DWORD BookletFlagsOf(const DefaultSettings *d);
DWORD PosterFlagsOf(const DefaultSettings *d);
WORD DetailFlagsOf(const DefaultSettings *d);
DWORD NupPageOrderOf(const DefaultSettings *d);
// Pages per sheet, grid and choice (+4, +8, +12, +24) of an N-up choice (0 outside 0-6).
void SetNupChoice(DevModePrivate *p, int choice);

// ---- merge and checks ----
// Merges a caller's DEVMODE into a model default record; the caller's
// record is read only within its dmSize + dmDriverExtra bytes. 1, or 0 with
// the target untouched when no memory is left for the merge's work copy
// (last error ERROR_NOT_ENOUGH_MEMORY).
int MergeDevMode(DriverDevMode *target, const DEVMODEW *input);
int ValidateDevModeOptions(DriverDevMode *devMode, DevModePrivate *devModePrivate);
void ResetLayoutForLongPaper(DriverDevMode *devMode, const ModelRecord *record);
// Ends every text field of the record within its field.
void TerminateDevModeStrings(DriverDevMode *devMode);
// Bin id of the model's default source (its default paper type without one).
int GetModelDefaultSourceId(const ModelRecord *record);

// ---- conversion ----
int ConvertDevMode(const DEVMODEW *source, DEVMODEW *destination);
int WriteOutputDevMode(const DriverDevMode *source, const DEVMODEW *input, DEVMODEW *output);
// The body of DrvConvertDevMode: 1, 0 (last error set) or 2 (the caller
// builds the default record).
int ConvertDevModeBody(const DEVMODEW *input, DEVMODEW *output, DWORD *count, DWORD mode);

// ---- protected password (+2808) ----
// Protects the text for the current user into the field; FALSE (last error
// set, field unchanged) when it cannot be protected or does not fit.
BOOL SetDevModePassword(DevModePrivate *devModePrivate, LPCWSTR password);
// The text of the field; an empty text when the field is empty or cannot be
// unprotected (another user, damaged data). Returns its length.
int GetDevModePassword(const DevModePrivate *devModePrivate, LPWSTR out, int cch);

} // namespace qxpt
