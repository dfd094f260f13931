// Test fixture: qxsecdat and its resource library qxsecres placed in a fresh
// machine root under the printer driver's folder, qxsecdat loaded by name, as
// the plug-ins load it.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>

#include "machine_root.h"
#include "qxsecdat.h"

namespace qxsectest {

// Gives every test a newly loaded copy of the library and its exports as typed function pointers.
// SetUp builds the base fixture's machine root, places both library files in it, loads the main
// one by full path and binds each export; TearDown unloads before the root goes away. The pointers
// are therefore valid only between the two.
class SecDatTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    qxtest::MachineRootTest::SetUp();
    qxtest::PlaceSystemFile(QXSECDAT_FILE, root().host("Windows/System32/spool/drivers/x64/3/qxsecdat.dll"));
    qxtest::PlaceSystemFile(QXSECRES_FILE, root().host("Windows/System32/spool/drivers/x64/3/qxsecres.dll"));
    module_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qxsecdat.dll"));
    // A fatal failure here skips the test body but not TearDown, which is why that checks the
    // handle.
    ASSERT_NE(module_, nullptr) << GetLastError();
    Bind(create, "CreateEncryption");
    Bind(init, "InitEncryption");
    Bind(initEx, "InitEncryptionEx");
    Bind(update, "UpdateEncryption");
    Bind(end, "EndEncryption");
    Bind(destroy, "DeleteEncryption");
    Bind(defaults, "GetDefaultSetting");
    Bind(cryptoUi, "DispCryptoUI");
    Bind(cryptoUiEx, "DispCryptoUIEx");
    Bind(passwordUi, "DispPasswordUI");
    Bind(encryptPassword, "EncryptPassword");
    Bind(decryptPassword, "DecryptPassword");
    // The lookup matches names exactly, so the spelling has to stay as exported.
    Bind(embedded, "EncryptEmbededData");
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    qxtest::MachineRootTest::TearDown();
  }

  PFN_CreateEncryption create = nullptr;
  PFN_InitEncryption init = nullptr;
  PFN_InitEncryptionEx initEx = nullptr;
  PFN_UpdateEncryption update = nullptr;
  PFN_EndEncryption end = nullptr;
  PFN_DeleteEncryption destroy = nullptr;
  PFN_GetDefaultSetting defaults = nullptr;
  PFN_DispCryptoUI cryptoUi = nullptr;
  PFN_DispCryptoUIEx cryptoUiEx = nullptr;
  PFN_DispPasswordUI passwordUi = nullptr;
  PFN_EncryptPassword encryptPassword = nullptr;
  PFN_DecryptPassword decryptPassword = nullptr;
  PFN_EncryptEmbededData embedded = nullptr;

private:
  template <class F> void Bind(F &fn, const char *name) {
    // The type comes from the member passed in and nothing checks it against the export, so each
    // PFN type must match its function.
    fn = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
    // Leaves only Bind; SetUp goes on with the other names, but the test body is still skipped.
    ASSERT_NE(fn, nullptr) << name;
  }
  HMODULE module_ = nullptr;
};

} // namespace qxsectest
