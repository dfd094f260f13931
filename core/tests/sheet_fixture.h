// Fixture of the tests that work on an open sheet's record without the
// property-sheet host: the fixture family loaded for a US locale, a
// SheetState holding the model's default record as its working record, and
// the English string and dialog modules.
#pragma once
#include <memory>
#include <string>
#include "core_fixture.h"
#include "devmode.h"
#include "model_record_queries.h"
#include "platform_ui.h"
#include "sheet_state.h"

namespace qxtest {

class SheetFixture : public CoreTest {
protected:
  void SetUp() override {
    CoreTest::SetUp();
    PlatSetUserLocale(0x0409);
    InstallData("QXPT.CAP");
    InstallFile(QX_QXPTSENU_FILE, "QXPTSENU.DLL");
    InstallFile(QX_QXPTRENU_FILE, "QXPTRENU.DLL");
    RegisterDependentFiles(kModelA, "QXPT.CAP");
    qxpt::LoadModelData(kModelA, nullptr, FALSE);
    sheet_ = std::make_unique<qxpt::SheetState>();
    qxpt::SheetState *s = sheet_.get();
    s->model = *qxpt::GetModelRecord(kModelA);
    s->devMode = &s->workingDevMode;
    s->devModePrivate = &s->workingDevMode.priv;
    qxpt::FillDefaultDevMode(&s->workingDevMode, &s->model, TEXT("Office Printer"), kModelA);
    s->stringModule = Load(TEXT("QXPTSENU.DLL"));
    s->dialogModule = Load(TEXT("QXPTRENU.DLL"));
    s->ownModule = qxpt::g_instance;
    s->editable = 1;
  }
  void TearDown() override {
    platui::Reset();
    for (HMODULE m : {sheet_->stringModule, sheet_->dialogModule})
      if (m) FreeLibrary(m);
    sheet_.reset();
    CoreTest::TearDown();
  }
  static HMODULE Load(const WCHAR *name) {
    return LoadLibraryW((std::basic_string<WCHAR>(kDriverFolder) + name).c_str());
  }
  qxpt::SheetState *sheet() { return sheet_.get(); }
  qxpt::DriverDevMode &dm() { return *sheet_->devMode; }
  qxpt::DevModePrivate &priv() { return *sheet_->devModePrivate; }
  qxpt::ModelCacheEntry *entry() { return qxpt::FindModelEntry(kModelA); }

  std::unique_ptr<qxpt::SheetState> sheet_;
};

} // namespace qxtest
