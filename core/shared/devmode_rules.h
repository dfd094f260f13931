// Range repairs and coherence rules of a DriverDevMode, shared by the UI
// library and the rendering library. Each library answers the model queries
// from its own model cache through a DevModeModel.
#pragma once
#include "driver_devmode.h"
#include "model_records.h"

namespace qxpt {

template <typename T> bool Outside(T v, int low, int high) { return v < low || v > high; }
template <typename T> bool NotFlag(T v) { return v != 0 && v != 1; }

struct DevModeModel {
  const ModelRecord *record;
  const DefaultSettings *defaults; // may be NULL
  // Index of a paper in the model's list; below 0 when not listed (-2 and -3:
  // a user paper whose size the DEVMODE carries).
  int (*findPaperRow)(const ModelRecord *record, int paperId);
  DWORD (*paperCapability)(const ModelRecord *record, int index);
  // Printable width and length (1/300 inch) of a listed paper; 0 when absent.
  void (*printableSize)(const ModelRecord *record, int index, int orientation, SHORT *out);
  DWORD (*mediaTrayMask)(const ModelRecord *record, int mediaCode);
  BOOL (*isLongPaper)(const ModelRecord *record, int paperId);
  // The kept long-paper values refreshed from the current ones; NULL skips it.
  void (*keepLongPaperValues)(DriverDevMode &devMode, const DevModeModel &model);
};

// Pages per sheet, grid and choice of an N-up choice (0 outside 0-6).
void SetNupChoice(DevModePrivate *p, int choice);
// Black-finish fields from the flag word and the model's defaults.
void ResolveBlackFinishWith(DevModePrivate *p, const DefaultSettings *defaults);
// DM_COLLATE and dmCollate by the model's collate style.
void UpdateCollateFieldWith(DriverDevMode *dm, const DefaultSettings *defaults);
// Poster sheet direction: 1 portrait, 2 landscape.
int ChoosePosterOrientation(const DriverDevMode &dm, const DevModeModel &model);

// The range repairs run after the public fields are merged.
void RepairGeneral(DriverDevMode &t, const DevModeModel &model);
void RepairLayout(DriverDevMode &t, const DevModeModel &model);
void RepairColour(DevModePrivate &p);
void RepairFinal(DriverDevMode &t, const DevModeModel &model, int dpi);

// Page layout off for a long paper.
void ResetLayoutForLongPaper(DriverDevMode &t, const DevModeModel &model);
// Value codes, long paper, authentication, and paper/tray/media/output-bin
// coherence with the finishing rules.
void ValidateDevModeWith(DriverDevMode &t, const DevModeModel &model);

} // namespace qxpt
