// Queries on a model record: papers, sources, paper and media types and
// resolutions. Indexes are positions in the record's lists; an index outside
// a list takes the list's default index unless a query says otherwise.
#pragma once
#include "driver_devmode.h"
#include "model_data.h"

namespace qxpt {

int FindSourceRow(const ModelRecord *record, int binId);
int FindPaperTypeRow(const ModelRecord *record, int paperTypeId);
int FindMediaTypeRow(const ModelRecord *record, int mediaCode);
int FindResolutionSlot(const ModelRecord *record, int dpi);

int GetPaperIdOfRow(const ModelRecord *record, int index);
int GetPaperRowFlags(const ModelRecord *record, int index);
DWORD GetPaperCapability(const ModelRecord *record, int index);
int GetPaperRowSize(const ModelRecord *record, int index, SHORT *width, SHORT *length);
int GetPaperPrintableSize(const ModelRecord *record, int index, int orientation, SHORT *out);
int GetPaperItemName(HMODULE stringModule, const ModelRecord *record, int index, LPWSTR out, int outBytes);
int GetPaperRowLabel(const ModelRecord *record, int index, LPWSTR out, int outBytes, int width, int length,
                     int unitFlag, HMODULE stringModule);
int GetSourceName(const ModelRecord *record, int index, LPWSTR out, int outBytes);
int GetPaperTypeName(const ModelRecord *record, int index, LPWSTR out, int outBytes);
int GetMediaTypeCodeAt(const ModelRecord *record, int index);
DWORD GetMediaTypeTrayMask(const ModelRecord *record, int index);
int GetMediaTypeNameId(const ModelRecord *record, int index);

ModelRecord *GetModelRecord(LPCWSTR model);
int GetMemoryRequirement(const ModelRecord *record, int pageClass, int dpi);
int GetModelDefaultResolution(const ModelRecord *record);
int ResolveResolution(const ModelRecord *record, int *quality);
int GetResolutionMode(const ModelRecord *record, int slot, int flag);
int IsResolutionSlotValid(const ModelRecord *record, int value);
int IsEnvelopePaper(const ModelRecord *record, int paperId, int customFlag);
int IsLongPaper(const ModelRecord *record, int paperId);
int NormalizePaperId(const ModelRecord *record, int paperId);

// Black-finish fields of a DEVMODE from its flag word and the model's defaults.
void ResolveBlackFinish(DevModePrivate *devModePrivate);
// Poster sheet direction: 1 portrait, 2 landscape.
int ChooseNupOrientation(const DriverDevMode *devMode, const ModelRecord *record);
// DM_COLLATE and dmCollate by the model's collate style.
void UpdateCollateField(DriverDevMode *devMode);

} // namespace qxpt
