// Queries that derive DEVMODE values from the model: black finish, poster
// sheet direction and collation.
#include "driver_devmode.h"
#include "devmode_rules.h"
#include "model_record_queries.h"

namespace qxpt {

namespace {

// The model's defaults named by a record's model name.
const DefaultSettings *DefaultsOf(const DevModePrivate &p) {
  WCHAR model[33];
  CopyText(model, 33, p.modelName);
  return FindModelDefaults(model);
}

} // namespace

void ResolveBlackFinish(DevModePrivate *p) { ResolveBlackFinishWith(p, DefaultsOf(*p)); }

int ChooseNupOrientation(const DriverDevMode *dm, const ModelRecord *r) {
  DevModeModel model{};
  model.record = r;
  model.findPaperRow = FindPaperRow;
  model.printableSize = [](const ModelRecord *m, int index, int orientation, SHORT *out) {
    GetPaperPrintableSize(m, index, orientation, out);
  };
  return ChoosePosterOrientation(*dm, model);
}

void UpdateCollateField(DriverDevMode *dm) { UpdateCollateFieldWith(dm, DefaultsOf(dm->priv)); }

} // namespace qxpt
