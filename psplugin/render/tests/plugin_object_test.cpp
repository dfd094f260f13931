// The rendering plug-in's object and factory, its DEVMODE handling and the
// validation of the sections it is given.
#include "devmode_validate.h"
#include "plugin_object.h"
#include "private_devmode.h"
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using psrender::RenderPluginObject;

TEST(PsRenderObject, FactoryObjectInterfacesAndUnload) {
  void *p = nullptr;
  // The class factory serves the rendering class only; the UI class is refused even though the
  // interface asked for is valid.
  EXPECT_EQ(psrender::GetClassObject(CLSID_OEMUI, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  IClassFactory *factory = nullptr;
  ASSERT_EQ(psrender::GetClassObject(CLSID_OEMRENDER, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
  EXPECT_EQ(psrender::GetClassObject(CLSID_OEMRENDER, IID_IPrintOemPS, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  struct Case {
    const IID *iid;
    HRESULT hr;
  } cases[] = {{&IID_IUnknown, S_OK}, {&IID_IPrintOemPS, S_OK}, {&IID_IPrintOemPS2, S_OK},
               {&IID_IPrintOemUI, E_NOINTERFACE}, {&IID_IPrintOemUI2, E_NOINTERFACE},
               {&IID_IClassFactory, E_NOINTERFACE}};
  for (const Case &c : cases) {
    // Starts as a non-null value, so the null seen after a refused interface proves that
    // CreateInstance cleared the pointer itself.
    void *obj = reinterpret_cast<void *>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, *c.iid, &obj), c.hr);
    // The factory is held throughout, yet S_OK is expected whenever no object lives, so a factory
    // reference does not keep the library loaded. A refused interface must also leave no half-made
    // object in the count.
    EXPECT_EQ(psrender::CanUnloadNow(), c.hr == S_OK ? S_FALSE : S_OK);
    if (c.hr == S_OK) {
      ASSERT_NE(obj, nullptr);
      // A count of 2 after one AddRef shows that CreateInstance hands out exactly one reference.
      // Two releases then have to destroy the object, which the unload check after the branch
      // confirms.
      EXPECT_EQ(static_cast<IUnknown *>(obj)->AddRef(), 2u);
      EXPECT_EQ(static_cast<IUnknown *>(obj)->Release(), 1u);
      EXPECT_EQ(static_cast<IUnknown *>(obj)->Release(), 0u);
    } else {
      EXPECT_EQ(obj, nullptr);
    }
    EXPECT_EQ(psrender::CanUnloadNow(), S_OK);
  }
  // Any non-null outer object is refused; the factory merely serves as a convenient pointer.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown *>(factory), IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  // A server lock holds the library just as a live object does, and needs its matching unlock.
  factory->LockServer(TRUE);
  EXPECT_EQ(psrender::CanUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(psrender::CanUnloadNow(), S_OK);
  factory->Release();
}

TEST(PsRenderObject, GetInfoModesAndBuffers) {
  auto *obj = new RenderPluginObject;
  // The value 0xAAAAAAAA means the buffer was not written, and 0x55 that the needed size was not.
  // A buffer that is missing or too small still reports the 4 bytes required, whereas modes 2 and
  // 5 leave both untouched. Mode 4 reports 8 but fails without setting an error.
  struct Case {
    DWORD mode, size;
    bool buffer;
    HRESULT hr;
    DWORD needed, error, value;
  } cases[] = {
      {1, 4, true, S_OK, 4, 0, kPrivateDevModeSignature},
      {3, 8, true, S_OK, 4, 0, 1},
      {1, 3, true, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, 0xAAAAAAAA},
      {3, 4, false, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, 0xAAAAAAAA},
      {4, 64, true, E_FAIL, 8, 0, 0xAAAAAAAA},
      {2, 4, true, E_FAIL, 0x55, ERROR_INVALID_PARAMETER, 0xAAAAAAAA},
      {5, 4, true, E_FAIL, 0x55, ERROR_INVALID_PARAMETER, 0xAAAAAAAA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " size " << c.size);
    DWORD value[2] = {0xAAAAAAAA, 0xAAAAAAAA}, needed = 0x55;
    SetLastError(0);
    EXPECT_EQ(obj->GetInfo(c.mode, c.buffer ? value : nullptr, c.size, &needed), c.hr);
    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(value[0], c.value);
    // The second DWORD stays untouched even when 8 bytes are offered, since the answers are 4
    // bytes long.
    EXPECT_EQ(value[1], 0xAAAAAAAAu);
  }
  SetLastError(0);
  DWORD value = 0;
  // The buffer is large enough here; the missing pointer for the needed size alone makes the call
  // fail.
  EXPECT_EQ(obj->GetInfo(1, &value, 4, nullptr), E_FAIL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(obj->GetPDEVAdjustment(nullptr, 0, nullptr, 0, nullptr), E_NOTIMPL);
  // A new object starts with one reference, so this single Release frees it. It must not be
  // deleted directly.
  obj->Release();
}

// A section filled with a pattern, with the given header.
OemPrivateDevMode Filled(BYTE fill, DWORD size = kPrivateDevModeSize, DWORD signature = kPrivateDevModeSignature) {
  OemPrivateDevMode dm;
  std::memset(&dm, fill, sizeof dm);
  dm.dmExtra.dwSize = size;
  dm.dmExtra.dwSignature = signature;
  // Differs from the version 1 that the plug-in stamps, so a later 1 shows that the header was
  // really rewritten.
  dm.dmExtra.dwVersion = 7;
  return dm;
}

// A same-signature section that passes every check.
OemPrivateDevMode Valid() {
  OemPrivateDevMode dm;
  std::memset(&dm, 0, sizeof dm);
  dm.dmExtra = {kPrivateDevModeSize, kPrivateDevModeSignature, 1};
  // Zero is not the neutral value for these last fields. They get the values the validation itself
  // falls back to, so a merge changes nothing in this section and a test can spoil one field at a
  // time.
  for (WORD &id : dm.OverlayIds) id = kNoOverlay;
  dm.CryptoAlgorithm = 2;
  dm.KeepingTime = 0x20000;
  dm.SavedColorMode = 3;
  return dm;
}

TEST(PsRenderObject, DevModeSizeDefaultAndMergeModes) {
  auto *obj = new RenderPluginObject;
  OEMDMPARAM p{};
  p.cbSize = sizeof p;
  EXPECT_EQ(obj->DevMode(OEMDM_SIZE, &p), S_OK);
  EXPECT_EQ(p.cbBufSize, kPrivateDevModeSize);
  // The default stamps the first 16 bytes and touches nothing else.
  OemPrivateDevMode out = Filled(0xCC, 0x1234, 0x5678);
  const OemPrivateDevMode before = out;
  p.pOEMDMOut = &out;
  EXPECT_EQ(obj->DevMode(OEMDM_DEFAULT, &p), S_OK);
  EXPECT_EQ(out.dmExtra.dwSize, kPrivateDevModeSize);
  EXPECT_EQ(out.dmExtra.dwSignature, kPrivateDevModeSignature);
  EXPECT_EQ(out.dmExtra.dwVersion, 1u);
  // UiValue follows the three header DWORDs and is the last of the 16 stamped bytes. That is why
  // the comparison below starts at offset 16.
  EXPECT_EQ(out.UiValue, 0);
  EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE *>(&out) + 16, reinterpret_cast<const BYTE *>(&before) + 16,
                        kPrivateDevModeSize - 16),
            0);
  // Merge: the input's fields, the header of a default.
  OemPrivateDevMode in = Valid();
  // UiValue tells the two modes apart: a merge resets it to 0 along with the header, while a
  // convert carries the 50 over. NupCode 5 is within its range and survives the merge.
  in.UiValue = 50;
  in.NupCode = 5;
  p.pOEMDMIn = &in;
  EXPECT_EQ(obj->DevMode(OEMDM_MERGE, &p), S_OK);
  EXPECT_EQ(out.NupCode, 5);
  EXPECT_EQ(out.UiValue, 0);
  EXPECT_EQ(obj->DevMode(OEMDM_CONVERT, &p), S_OK);
  EXPECT_EQ(out.UiValue, 50);
  // Nulls: nothing happens, S_OK; no record or another mode fails.
  p.pOEMDMOut = nullptr;
  EXPECT_EQ(obj->DevMode(OEMDM_MERGE, &p), S_OK);
  // The values 0 and 5 lie just outside the four OEMDM modes. The mode is checked even though the
  // output pointer is null at this point, so the null shortcut to S_OK does not cover them.
  for (DWORD mode : {0u, 5u}) {
    SetLastError(0);
    EXPECT_EQ(obj->DevMode(mode, &p), E_FAIL);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(obj->DevMode(OEMDM_SIZE, nullptr), E_FAIL);
  obj->Release();
}

TEST(PsRenderValidate, EveryFieldReturnsIntoItsRange) {
  // The set function changes a valid input, and expect then looks at the merged output. The input
  // is never inspected afterwards.
  struct Case {
    const char *what;
    std::function<void(OemPrivateDevMode &)> set;
    std::function<bool(const OemPrivateDevMode &)> expect;
  };
  auto name = [](const OemPrivateDevMode &dm, std::u16string_view text) {
    return std::u16string_view(dm.JobName) == text;
  };
  auto setName = [](OemPrivateDevMode &dm, std::u16string_view text) {
    // Clearing the whole field ends any text of up to 16 characters with a zero and leaves no
    // remains behind it.
    std::memset(dm.JobName, 0, sizeof dm.JobName);
    std::copy(text.begin(), text.end(), dm.JobName);
  };
  auto setPassword = [](OemPrivateDevMode &dm, std::u16string_view text) {
    std::memset(dm.JobPassword, 0, sizeof dm.JobPassword);
    std::copy(text.begin(), text.end(), dm.JobPassword);
  };
  // KeepingTime holds hours in the high word and minutes in the low one: 0x00010030 is 1:48 and
  // stays, 0x0001003C is 1:60 and falls back to 0x20000, two hours. ColorSetting 0x1013B is
  // setting 59 with bits 8 and 16; setting 60, bit 9 or bit 17 clears the whole value. A bad
  // overlay id becomes 255 without touching its neighbour. A job name without a closing zero is
  // emptied, while watermark text and face are only cut at their last character.
  std::vector<Case> cases = {
      {"KeepingTime 1:48 kept", [](auto &d) { d.KeepingTime = 0x00010030; }, [](auto &d) { return d.KeepingTime == 0x00010030u; }},
      {"KeepingTime 1:60", [](auto &d) { d.KeepingTime = 0x0001003C; }, [](auto &d) { return d.KeepingTime == 0x20000u; }},
      {"KeepingTime 4 minutes", [](auto &d) { d.KeepingTime = 4; }, [](auto &d) { return d.KeepingTime == 0x20000u; }},
      {"KeepingTime 24 hours", [](auto &d) { d.KeepingTime = 0x180000; }, [](auto &d) { return d.KeepingTime == 0x20000u; }},
      {"CryptoAlgorithm 0", [](auto &d) { d.CryptoAlgorithm = 0; }, [](auto &d) { return d.CryptoAlgorithm == 2u; }},
      {"CryptoAlgorithm 1", [](auto &d) { d.CryptoAlgorithm = 1; }, [](auto &d) { return d.CryptoAlgorithm == 1u; }},
      {"CryptoAlgorithm 3", [](auto &d) { d.CryptoAlgorithm = 3; }, [](auto &d) { return d.CryptoAlgorithm == 3u; }},
      {"CryptoAlgorithm 4", [](auto &d) { d.CryptoAlgorithm = 4; }, [](auto &d) { return d.CryptoAlgorithm == 2u; }},
      {"CryptoMode 4", [](auto &d) { d.CryptoMode = 4; }, [](auto &d) { return d.CryptoMode == 0u; }},
      {"JobName with quote and CR LF", [&](auto &d) { setName(d, u"ab\"c\r\n@PJL X"); }, [&](auto &d) { return name(d, u""); }},
      {"JobName of 16 kept", [&](auto &d) { setName(d, u"ABCDEFGHIJKLMNOP"); }, [&](auto &d) { return name(d, u"ABCDEFGHIJKLMNOP"); }},
      {"JobName without its zero", [](auto &d) { for (WCHAR &c : d.JobName) c = 'A'; }, [&](auto &d) { return name(d, u""); }},
      {"JobName non-ASCII", [&](auto &d) { setName(d, u"Caf\u00e9"); }, [&](auto &d) { return name(d, u""); }},
      {"JobPassword 12a4", [&](auto &d) { setPassword(d, u"12a4"); }, [](auto &d) { return d.JobPassword[0] == 0; }},
      {"JobPassword 123", [&](auto &d) { setPassword(d, u"123"); }, [](auto &d) { return d.JobPassword[0] == 0; }},
      {"JobPassword 0815 kept", [&](auto &d) { setPassword(d, u"0815"); }, [](auto &d) { return std::u16string_view(d.JobPassword) == u"0815"; }},
      {"AskJobName 2", [](auto &d) { d.AskJobName = 2; }, [](auto &d) { return d.AskJobName == 0u; }},
      {"AppearanceNTLength 253 kept", [](auto &d) { d.AppearanceNTLength = 253; }, [](auto &d) { return d.AppearanceNTLength == 253; }},
      {"AppearanceNTLength 254", [](auto &d) { d.AppearanceNTLength = 254; }, [](auto &d) { return d.AppearanceNTLength == 0; }},
      {"AppearanceNVLength 255 kept", [](auto &d) { d.AppearanceNVLength = 255; }, [](auto &d) { return d.AppearanceNVLength == 255; }},
      {"AppearanceNVLength 256", [](auto &d) { d.AppearanceNVLength = 256; }, [](auto &d) { return d.AppearanceNVLength == 0; }},
      {"ColorSetting 0x1013B kept", [](auto &d) { d.ColorSetting = 0x1013B; }, [](auto &d) { return d.ColorSetting == 0x1013Bu; }},
      {"ColorSetting setting 60", [](auto &d) { d.ColorSetting = 0x3C; }, [](auto &d) { return d.ColorSetting == 0u; }},
      {"ColorSetting bit 9", [](auto &d) { d.ColorSetting = 0x200; }, [](auto &d) { return d.ColorSetting == 0u; }},
      {"ColorSetting bit 17", [](auto &d) { d.ColorSetting = 0x20000; }, [](auto &d) { return d.ColorSetting == 0u; }},
      {"OverlayIds 256", [](auto &d) { d.OverlayIds[2] = 256; d.OverlayIds[1] = 7; }, [](auto &d) { return d.OverlayIds[2] == 255 && d.OverlayIds[1] == 7; }},
      {"SavedColorMode 5", [](auto &d) { d.SavedColorMode = 5; }, [](auto &d) { return d.SavedColorMode == 3u; }},
      {"NupCode 7", [](auto &d) { d.NupCode = 7; }, [](auto &d) { return d.NupCode == 0; }},
      {"OrientationCode 3", [](auto &d) { d.OrientationCode = 3; }, [](auto &d) { return d.OrientationCode == 0; }},
      {"CompressionLevel 4", [](auto &d) { d.CompressionLevel = 4; }, [](auto &d) { return d.CompressionLevel == 0; }},
      {"WatermarkIndex 17", [](auto &d) { d.WatermarkIndex = 17; }, [](auto &d) { return d.WatermarkIndex == 0u; }},
      {"PasswordBlobLength 256", [](auto &d) { d.PasswordBlobLength = 256; d.PasswordBlob[0] = 9; }, [](auto &d) { return d.PasswordBlobLength == 0u && d.PasswordBlob[0] == 0; }},
      {"PasswordBlobLength 0", [](auto &d) { d.PasswordBlob[0] = 9; }, [](auto &d) { return d.PasswordBlob[0] == 0; }},
      {"WatermarkText without its zero", [](auto &d) { for (WCHAR &c : d.WatermarkText) c = 'W'; }, [](auto &d) { return d.WatermarkText[512] == 0 && d.WatermarkText[511] == 'W'; }},
      {"WatermarkFace without its zero", [](auto &d) { for (WCHAR &c : d.WatermarkFace) c = 'F'; }, [](auto &d) { return d.WatermarkFace[32] == 0; }},
  };
  // A watermark whose attributes are out of range is not printed.
  auto watermark = [](OemPrivateDevMode &d) {
    // These values are valid together, so index 3 survives unless the spoiling step that follows
    // puts one attribute out of range.
    d.WatermarkIndex = 3;
    d.WatermarkSize = 72;
    d.WatermarkAngle = 45;
  };
  // The limits are tested on both sides where it matters: an angle of 180 is kept and -181 is not,
  // and a size of 0 or 601 drops the watermark. Only the index is reset to 0, which is how the
  // watermark is turned off.
  struct Mark {
    const char *what;
    std::function<void(OemPrivateDevMode &)> spoil;
    DWORD index;
  } marks[] = {{"valid", [](auto &) {}, 3},
               {"size 0", [](auto &d) { d.WatermarkSize = 0; }, 0},
               {"size 601", [](auto &d) { d.WatermarkSize = 601; }, 0},
               {"angle -181", [](auto &d) { d.WatermarkAngle = -181; }, 0},
               {"angle 180", [](auto &d) { d.WatermarkAngle = 180; }, 3},
               {"trim 4", [](auto &d) { d.WatermarkTrim = 4; }, 0},
               {"background 2", [](auto &d) { d.WatermarkBackground = 2; }, 0},
               {"first page 2", [](auto &d) { d.WatermarkFirstPageOnly = 2; }, 0}};
  // Each stored function keeps its own copy of the mark. The watermark helper is captured by
  // reference, which works because the cases run before this test returns.
  for (const Mark &m : marks)
    cases.push_back({m.what, [&, m](auto &d) { watermark(d); m.spoil(d); },
                     [m](auto &d) { return d.WatermarkIndex == m.index; }});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The output carries the right signature and full size, so the input's fields are accepted.
    // Its 0x5A pattern makes a field that was never copied stand out.
    OemPrivateDevMode in = Valid(), out = Filled(0x5A);
    c.set(in);
    psrender::ValidateMerge(&in, &out);
    EXPECT_TRUE(c.expect(out));
    EXPECT_EQ(out.dmExtra.dwSize, kPrivateDevModeSize);
    EXPECT_EQ(out.dmExtra.dwVersion, 1u);
  }
}

TEST(PsRenderValidate, ALongInputCopiesTheSectionAndNothingBeyond) {
  // The output's size field claims far more than the section holds.
  std::vector<BYTE> out(kPrivateDevModeSize + 64, 0xEE), in(5000, 0);
  OemPrivateDevMode valid = Valid();
  std::memcpy(in.data(), &valid, sizeof valid);
  // Gives the input's tail a value unlike the 0xEE guard bytes behind the output section, so a
  // copy running too far would show.
  for (size_t i = sizeof valid; i < in.size(); ++i) in[i] = 0x77;
  // Both size fields promise more than a section holds, 5000 and 65535 bytes. The copy must be
  // bounded by kPrivateDevModeSize and not by either of them.
  DWORD inSize = 5000, outSize = 0xFFFF;
  std::memcpy(in.data(), &inSize, 4);
  std::memcpy(out.data(), &outSize, 4);
  // Without the matching signature the output would count as foreign and none of the input's
  // fields would be copied.
  std::memcpy(out.data() + 4, &kPrivateDevModeSignature, 4);
  psrender::ValidateMerge(reinterpret_cast<OemPrivateDevMode *>(in.data()), reinterpret_cast<OemPrivateDevMode *>(out.data()));
  for (size_t i = kPrivateDevModeSize; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << i;
  // The input passes every check, so all bytes after the 16-byte header must arrive unchanged by
  // the validation.
  EXPECT_EQ(std::memcmp(out.data() + 16, in.data() + 16, kPrivateDevModeSize - 16), 0);
  const auto &o = *reinterpret_cast<OemPrivateDevMode *>(out.data());
  EXPECT_EQ(o.dmExtra.dwSize, kPrivateDevModeSize);
  // A shorter input copies its own bytes only.
  OemPrivateDevMode shortIn = Valid(), shortOut = Filled(0x11);
  shortIn.dmExtra.dwSize = 3000;
  shortIn.SavedColorMode = 1;  // beyond the 3000 bytes: not copied
  // A value within range is needed here. The 0x11 pattern would be reset to the fallback 3 and
  // could not show that the output's own value was kept.
  shortOut.SavedColorMode = 2;
  psrender::ValidateMerge(&shortIn, &shortOut);
  EXPECT_EQ(shortOut.SavedColorMode, 2u);
  // The output began with the 0x11 pattern, so equality shows that the part inside the 3000 bytes
  // was copied.
  EXPECT_EQ(shortOut.WatermarkText[0], shortIn.WatermarkText[0]);
}

TEST(PsRenderValidate, AForeignSectionKeepsEveryByteButTheHeader) {
  OemPrivateDevMode in = Filled(0x33, kPrivateDevModeSize, 0x12345678), out = Filled(0x44, 100, kPrivateDevModeSignature);
  // Now neither section carries the plug-in's signature. Nothing is copied and no range check runs
  // either: the 0x44 pattern stays even in NupCode, where a value as low as 7 is otherwise reset.
  out.dmExtra.dwSignature = 0x11111111;
  out.UiValue = 77;
  const OemPrivateDevMode before = out;
  psrender::ValidateMerge(&in, &out);
  EXPECT_EQ(out.dmExtra.dwSize, kPrivateDevModeSize);
  EXPECT_EQ(out.dmExtra.dwSignature, kPrivateDevModeSignature);
  EXPECT_EQ(out.dmExtra.dwVersion, 1u);
  // UiValue is cleared with the header although the rest of the section is left alone.
  EXPECT_EQ(out.UiValue, 0);
  EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE *>(&out) + 16, reinterpret_cast<const BYTE *>(&before) + 16,
                        kPrivateDevModeSize - 16),
            0);
  // Either pointer null: nothing happens.
  psrender::ValidateMerge(nullptr, &out);
  psrender::ValidateMerge(&in, nullptr);
  EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE *>(&out) + 16, reinterpret_cast<const BYTE *>(&before) + 16,
                        kPrivateDevModeSize - 16),
            0);
}

TEST(PsRenderObject, WithoutThePublishedInterfaceNothingIsWritten) {
  auto *obj = new RenderPluginObject;
  DEVOBJ dev{};
  dev.dwSize = sizeof dev;
  // A start value of 77 makes it visible that the failed write sets the count to 0 itself.
  DWORD result = 0, written = 77;
  const char bytes[] = "%!PS\n";
  // This is an injection point where the plug-in normally writes its job header. Without a driver
  // interface it reports the reason through the result value and returns S_FALSE, not a failure
  // code.
  EXPECT_EQ(obj->Command(&dev, PSINJECT_BEGINSTREAM, nullptr, 0, &result), S_FALSE);
  EXPECT_EQ(result, DWORD(ERROR_NOT_READY));
  EXPECT_EQ(obj->WritePrinter(&dev, const_cast<char *>(bytes), 5, &written), E_FAIL);
  EXPECT_EQ(written, 0u);
  // The core's question with nothing to write is answered yes.
  EXPECT_EQ(obj->WritePrinter(&dev, nullptr, 0, &written), S_OK);
  // A null interface is refused, so an object cannot be made ready this way.
  EXPECT_EQ(obj->PublishDriverInterface(nullptr), E_FAIL);
  obj->Release();
}

} // namespace
