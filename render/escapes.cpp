// DrvEscape and DrvDrawEscape: the standard escapes the renderer answers and
// the private codes by which the user-interface library hands over each
// job's information. Any application can send these codes, so every payload
// is checked before it is read; kept payloads are zero-filled blocks owned by
// the PDEV.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "entries.h"
#include "pcl_writer.h"
#include "private_escapes.h"
#include "renderer.h"

using namespace qxpt;

namespace {

// These three are the standard GDI escape numbers. The private DRVESC codes share the same number
// space, so one switch can serve both.
constexpr ULONG kQueryEscSupport = 8;
constexpr ULONG kSetCopyCount = 17;
constexpr ULONG kPassThrough = 19;
constexpr DWORD kOsVersionSize = sizeof(OSVERSIONINFOA);
constexpr DWORD kDriverDevModeSize = sizeof(DriverDevMode);
constexpr WORD kDetailPrinterCollate = 0x10;
constexpr WORD kStampOn = 0x1;
constexpr ULONG kAccessCodeSize = 20;

// Both DoEscape's gate and the answer to a support query come from this list. A new code needs an
// entry here as well as a case in AnswerEscape, or DoEscape answers 0 before the case is reached.
bool Supported(ULONG code) {
  switch (code) {
  case kQueryEscSupport:
  case kSetCopyCount:
  case kPassThrough:
  case DRVESC_WATERMARKBEGIN:
  case DRVESC_WATERMARKEND:
  case DRVESC_SETFONTSUBST:
  case DRVESC_SETOSVERSION:
  case DRVESC_SETJOBNAME:
  case DRVESC_SETOUTPUTFILE:
  case DRVESC_ADDOVERLAY:
  case DRVESC_SETCAUCPNT:
  case DRVESC_SETCAUCPNV:
  case DRVESC_GETJOBID:
  case DRVESC_SETDOCUMENTNAME:
  case DRVESC_SETAUXDATA:
  case DRVESC_SETPORTNAME:
  case DRVESC_SETPAPERVALUE:
  case DRVESC_SETAPPNAME:
  case DRVESC_GETCOLLATE:
    return true;
  default:
    // Both ranges include their ends and every number between them, so they depend on the numeric
    // order of the constants. A number inside a range that has no case in AnswerEscape is reported
    // as supported yet answers 0.
    return (code >= ULONG(DRVESC_SETVALCODELIST) && code <= ULONG(DRVESC_FRAMEEND)) ||
           (code >= ULONG(DRVESC_SETJOBINFOCMD) && code <= ULONG(DRVESC_SETJOBINFOSTAMPON));
  }
}

// The code a QUERYESCSUPPORT input asks about: its first 16 bits.
bool QueriedCode(ULONG inSize, const void *in, ULONG *code) {
  if (!in || inSize < sizeof(WORD)) return false;
  WORD asked;
  // The caller's buffer may have any alignment, so values are copied out of it instead of being
  // read through a cast pointer.
  std::memcpy(&asked, in, sizeof asked);
  *code = asked;
  return true;
}

// A zero-filled copy of the input with `extra` zero bytes after it.
BYTE *CopyInput(const void *in, ULONG inSize, ULONG extra) {
  // GPTR gives fixed, zeroed memory, so the extra bytes need no writing and the pointer itself can
  // go to GlobalFree. The caller owns the block.
  auto *block = static_cast<BYTE *>(GlobalAlloc(GPTR, SIZE_T(inSize) + extra));
  if (block) std::memcpy(block, in, inSize);
  return block;
}

// Resetting the payload after the free leaves no stale pointer behind, so a second call on the
// same payload does nothing.
void Release(KeptPayload &payload) {
  if (payload.data) GlobalFree(payload.data);
  payload = {};
}

// How a payload is kept: as given, or as text with two zero bytes after it;
// wide text of an odd byte count gets one more, so its last unit is
// terminated too.
enum Kind { kAsGiven, kText, kWideText };

// Replaces a kept block by a copy of the input; the earlier one stays when
// no memory is left.
BOOL Keep(BYTE *&data, DWORD &size, const void *in, ULONG inSize, Kind kind) {
  // Five bytes of kText become 7. Five bytes of kWideText get 2 + 1 and become 8, while six bytes
  // get 2 and also become 8, so a wide payload always has an even size.
  ULONG extra = kind == kAsGiven ? 0 : kind == kText ? 2 : 2 + (inSize & 1);
  // The copy is made before the old block is freed; in the other order a failed allocation would
  // lose the earlier value.
  BYTE *block = CopyInput(in, inSize, extra);
  if (!block) return FALSE;
  if (data) GlobalFree(data);
  data = block;
  // The kept size counts the added terminators, so it is larger than the text the caller sent.
  size = inSize + extra;
  return TRUE;
}
BOOL Keep(KeptPayload &payload, const void *in, ULONG inSize, Kind kind) {
  return Keep(payload.data, payload.size, in, inSize, kind);
}
// For PDEV fields that are not BYTE pointers. The pointer goes through a local and is written back
// even on failure, which is harmless because Keep then leaves it unchanged.
template <class T> BOOL KeepAs(T *&data, DWORD &size, const void *in, ULONG inSize, Kind kind) {
  BYTE *bytes = reinterpret_cast<BYTE *>(data);
  BOOL ok = Keep(bytes, size, in, inSize, kind);
  data = reinterpret_cast<T *>(bytes);
  return ok;
}

// The payloads that lose their earlier value before the new input is looked
// at; with no input they answer 0.
ULONG Replace(KeptPayload &payload, const void *in, ULONG inSize, Kind kind) {
  // Releasing first means that an empty input clears the value, and that a failed allocation
  // leaves nothing kept. Plain Keep does the opposite and holds on to the old value in both cases.
  Release(payload);
  if (!in || !inSize) return 0;
  return Keep(payload, in, inSize, kind) ? 1 : 0;
}

KeptPayload *ValueCodeCustom(PDEV *pdev, ULONG code) {
  // The index is the distance from the first custom code, so the four codes must be consecutive.
  // There is no range check here; AnswerEscape calls this only from those four cases.
  return &pdev->jobItems.valCodeCustom[code - ULONG(DRVESC_SETVALCODECUSTOM0)];
}

// Copies a wide string of at most sourceChars characters into target of
// targetChars characters, always terminated.
void CopyWide(WCHAR *target, size_t targetChars, const WCHAR *source, size_t sourceChars) {
  size_t n = 0;
  // The length tests come before source[n] is read, so a source without a terminator is not
  // overrun. With a target of 4 characters, "ABCDE" is cut to "ABC" and the terminator.
  while (n + 1 < targetChars && n < sourceChars && source[n]) {
    target[n] = source[n];
    ++n;
  }
  // This write needs targetChars to be at least 1. Whatever lies after the terminator in the
  // target keeps its old content.
  target[n] = 0;
}
template <size_t T, size_t S> void CopyWide(WCHAR (&target)[T], const WCHAR (&source)[S]) {
  CopyWide(target, T, source, S);
}

void FillStampSettings(const DevModePrivate &p, JobInfoStampSettings *out) {
  out->fontSize = WORD(p.stampFontSize);
  out->angle = WORD(p.stampAngle);
  out->colour = p.stampColour;
  out->xOffset = p.stampXOffset;
  out->yOffset = p.stampYOffset;
  CopyWide(out->watermarkText, p.watermarkName);
  CopyWide(out->fontFace, p.stampFontFace);
  CopyWide(out->fontFace2, p.stampFontFace2);
  CopyWide(out->stampText, p.stampText);
  out->weight = DWORD(p.stampWeight);
  out->italic = BYTE(p.stampItalic);
  out->charSet = BYTE(p.stampCharSet);
  out->position = WORD(p.watermarkPosition);
  out->trim = WORD(p.watermarkFrame);
  out->stampItems = p.jobInformationStampItems;
}

// Input is applied before output is filled, so a call that passes both gets the new stamp text
// back in the settings.
ULONG JobInfoStamp(PDEV *pdev, ULONG inSize, const void *in, ULONG outSize, void *out) {
  DevModePrivate &p = pdev->devmode.priv;
  if (in && inSize) {
    WCHAR text[64];
    // At most 63 whole characters are taken: 200 bytes hold 100 characters and give 63, and 7
    // bytes give 3 with the odd byte dropped.
    std::memcpy(text, in, std::min<size_t>(inSize / sizeof(WCHAR), 63) * sizeof(WCHAR));
    // The local array is neither cleared nor terminated, so the same count has to bound this copy
    // too.
    CopyWide(p.stampText, std::size(p.stampText), text, std::min<size_t>(inSize / sizeof(WCHAR), 63));
  }
  if (!out || !outSize) return 1;
  // A buffer that is too small is left untouched, but the call still answers with the flag word.
  if (outSize >= sizeof(JobInfoStampSettings)) {
    // The reserved bytes stay as the caller passed them.
    JobInfoStampSettings settings;
    std::memcpy(&settings, out, sizeof settings);
    FillStampSettings(p, &settings);
    std::memcpy(out, &settings, sizeof settings);
  }
  // The 16-bit word is sign-extended, so 0x8000 comes back as 0xFFFF8000.
  return ULONG(LONG(SHORT(p.watermarkFlagWord)));
}

ULONG GetCollate(ULONG inSize, const void *in, ULONG outSize, void *out) {
  if (!in || inSize < kDriverDevModeSize) return 0;
  DriverDevMode dm;
  std::memcpy(&dm, in, sizeof dm);
  // The public and private sizes the structure claims must add up to exactly this driver's layout,
  // otherwise the private fields read below would not be where the code expects them.
  if (DWORD(dm.pub.dmSize) + dm.pub.dmDriverExtra != kDriverDevModeSize) return 0;
  if (!out || outSize < sizeof(WORD)) return 0;
  WORD collate = (dm.priv.detailFlags & kDetailPrinterCollate) ? WORD(dm.pub.dmCollate) : WORD(dm.priv.collateDriver);
  std::memcpy(out, &collate, sizeof collate);
  return 1;
}

// The application name arrives wide and is kept as ANSI text.
ULONG SetApplicationName(PDEV *pdev, ULONG inSize, const void *in) {
  auto *block = static_cast<char *>(GlobalAlloc(GPTR, SIZE_T(inSize) + 2));
  if (!block) return 0;
  const int chars = int(inSize / sizeof(WCHAR));
  std::basic_string<WCHAR> name(size_t(chars), WCHAR(0));
  std::memcpy(name.data(), in, size_t(chars) * sizeof(WCHAR));
  // The explicit count makes the conversion add no terminator; the zeroed block, two bytes longer
  // than the output limit, supplies it. A one-byte input holds no whole character and is kept as
  // an empty name, since the API rejects a zero length.
  if (chars) WideCharToMultiByte(CP_ACP, 0, name.data(), chars, block, int(inSize), nullptr, nullptr);
  Release(pdev->jobItems.appName);
  // The size recorded is that of the block, not of the text: a four-character name arrives as 8
  // bytes and is recorded as 10.
  pdev->jobItems.appName = {reinterpret_cast<BYTE *>(block), inSize + 2};
  return 1;
}

// DoEscape has already checked the code and the PDEV. Most cases answer 1 for done and 0 for
// refused, but a few return a value of their own, such as the stamp flags.
ULONG AnswerEscape(PDEV *pdev, ULONG code, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  const bool given = in && inSize;
  JobItems &kept = pdev->jobItems;
  switch (code) {
  case kSetCopyCount: {
    if (!given || inSize < sizeof(INT)) return 0;
    INT asked;
    std::memcpy(&asked, in, sizeof asked);
    // Zero becomes 1, 1 to 98 are taken as they are, and everything else becomes 99, negative
    // numbers included. The output then reports the count in effect, not the one asked for.
    pdev->copies = asked == 0 ? 1 : (asked >= 1 && asked <= 98) ? DWORD(asked) : 99;
    if (out && outSize >= sizeof(DWORD)) std::memcpy(out, &pdev->copies, sizeof(DWORD));
    return 1;
  }
  case kPassThrough: {
    if (!in || inSize < 2) return 0;
    WORD count;
    std::memcpy(&count, in, sizeof count);
    // The payload is a 16-bit length followed by the data, so a length of 10 needs at least 12
    // input bytes. Bytes beyond the stated length are not spooled.
    if (inSize < ULONG(count) + 2) return 0;
    return SpoolRaw(pdev, static_cast<const BYTE *>(in) + 2, count) ? 1 : 0;
  }
  // The begin and end codes set and clear one bit and do not nest: a single end cancels any number
  // of begins.
  case DRVESC_WATERMARKBEGIN: pdev->flags |= kPdevWatermarkDrawing; return 1;
  case DRVESC_WATERMARKEND: pdev->flags &= ~kPdevWatermarkDrawing; return 1;
  case DRVESC_FRAMEBEGIN: pdev->flags |= kPdevFrameDrawing; return 1;
  case DRVESC_FRAMEEND: pdev->flags &= ~kPdevFrameDrawing; return 1;
  case DRVESC_SETFONTSUBST: {
    if (!given) return 0;
    // Keep needs somewhere to put the byte size, but the PDEV records whole rows instead. A
    // partial row at the end is not counted, so FindSubstituteFace does not reach it.
    DWORD size = 0;
    if (!KeepAs(pdev->fontSubstitutions, size, in, inSize, kAsGiven)) return 0;
    pdev->fontSubstitutionRows = inSize / sizeof(FontSubstitutionEntry);
    return 1;
  }
  case DRVESC_SETOSVERSION:
    if (!in || inSize != kOsVersionSize) return 0;
    std::memcpy(&pdev->jobItems.osVersion, in, kOsVersionSize);
    return 1;
  case DRVESC_SETJOBNAME: return given && KeepAs(pdev->jobName, pdev->jobNameSize, in, inSize, kText) ? 1 : 0;
  case DRVESC_SETOUTPUTFILE:
    return given && KeepAs(pdev->outputFile, pdev->outputFileSize, in, inSize, kWideText) ? 1 : 0;
  case DRVESC_ADDOVERLAY:
    // Overlays are appended to a fixed table; once it is full, further ones are refused and the
    // earlier ones stay.
    if (!in || inSize < sizeof(OverlayEntry) || pdev->overlayCount >= std::size(pdev->overlays)) return 0;
    std::memcpy(&pdev->overlays[pdev->overlayCount++], in, sizeof(OverlayEntry));
    return 1;
  case DRVESC_SETCAUCPNT: return given && Keep(pdev->caucpnt, pdev->caucpntSize, in, inSize, kAsGiven) ? 1 : 0;
  case DRVESC_SETCAUCPNV: return given && Keep(pdev->caucpnv, pdev->caucpnvSize, in, inSize, kAsGiven) ? 1 : 0;
  case DRVESC_GETJOBID:
    if (!out || outSize < sizeof(DWORD)) return 0;
    std::memcpy(out, &pdev->jobId, sizeof(DWORD));
    return 1;
  case DRVESC_SETDOCUMENTNAME: return given && Keep(kept.documentName, in, inSize, kText) ? 1 : 0;
  case DRVESC_SETAUXDATA: return Replace(kept.auxData, in, inSize, kText);
  case DRVESC_SETPORTNAME: return Replace(kept.portName, in, inSize, kText);
  case DRVESC_SETVALCODELIST: return given && Keep(kept.valCodeList, in, inSize, kAsGiven) ? 1 : 0;
  case DRVESC_SETVALCODECUSTOM0:
  case DRVESC_SETVALCODECUSTOM1:
  case DRVESC_SETVALCODECUSTOM2:
  case DRVESC_SETVALCODECUSTOM3: return given && Keep(*ValueCodeCustom(pdev, code), in, inSize, kText) ? 1 : 0;
  case DRVESC_ISJOBOPEN: return (pdev->flags & kPdevJobOpen) ? 1 : 0;
  case DRVESC_GETDEVMODEFLAGS: return pdev->devmode.priv.stampFlags;
  case DRVESC_SETSUBMITTIME: return Replace(kept.submitTime, in, inSize, kText);
  case DRVESC_SETHOSTADDRESS: return Replace(kept.hostAddress, in, inSize, kText);
  case DRVESC_SETMACADDRESS: return Replace(kept.macAddress, in, inSize, kText);
  case DRVESC_SETACCESSMODE: return given && Keep(kept.accessMode, in, inSize, kText) ? 1 : 0;
  case DRVESC_SETACCESSCODE:
    // The job header copies the whole encoded code from the payload.
    return in && inSize >= kAccessCodeSize && Keep(kept.accessCode, in, inSize, kText) ? 1 : 0;
  case DRVESC_JOBINFOSTAMP: return JobInfoStamp(pdev, inSize, in, outSize, out);
  case DRVESC_SETJOBINFOCMD: return Replace(kept.jobInfoCommand, in, inSize, kAsGiven);
  case DRVESC_SETVALCODEFILLDATA: return given && Keep(kept.valCodeFillData, in, inSize, kAsGiven) ? 1 : 0;
  case DRVESC_SETUSERAUTHTAG: return given && Keep(kept.userAuthTag, in, inSize, kAsGiven) ? 1 : 0;
  case DRVESC_SETUSERAUTHNAME: return given && Keep(kept.userAuthName, in, inSize, kAsGiven) ? 1 : 0;
  case DRVESC_SETACCESSCONTROL: return Replace(kept.accessControl, in, inSize, kAsGiven);
  case DRVESC_SETJOBINFOSTAMPON: {
    if (!given || inSize < sizeof(INT)) return 0;
    INT on;
    std::memcpy(&on, in, sizeof on);
    WORD &flags = pdev->devmode.priv.stampFlags;
    // Only the kStampOn bit changes, and any nonzero input sets it: flags of 0x6 become 0x7 when
    // switched on.
    flags = on ? WORD(flags | kStampOn) : WORD(flags & ~kStampOn);
    return 1;
  }
  // The value travels in the size argument itself and the input pointer is ignored. Only the low
  // 16 bits are kept, so 0x10009 gives 9.
  case DRVESC_SETPAPERVALUE: pdev->jobItems.paperValue = WORD(inSize); return 1;
  case DRVESC_SETAPPNAME: return given ? SetApplicationName(pdev, inSize, in) : 0;
  case DRVESC_GETCOLLATE: return GetCollate(inSize, in, outSize, out);
  default: return 0;  // 11044: listed as supported, answers 0
  }
}

} // namespace

ULONG DoEscape(SURFOBJ *so, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  if (!Supported(escape)) return 0;
  // Support queries are answered before the surface is looked at, so they work without a PDEV.
  if (escape == kQueryEscSupport) {
    ULONG asked = 0;
    return QueriedCode(inSize, in, &asked) && Supported(asked) ? 1 : 0;
  }
  PDEV *pdev = so ? PdevFrom(so->dhpdev) : nullptr;
  if (!pdev) return 0;
  return AnswerEscape(pdev, escape, inSize, in, outSize, out);
}

// The only draw escape answered is the support query, and it says yes only when asked about
// itself.
ULONG APIENTRY DrvDrawEscape(SURFOBJ *, ULONG escape, CLIPOBJ *, RECTL *, ULONG inSize, PVOID in) {
  ULONG asked = 0;
  return escape == kQueryEscSupport && QueriedCode(inSize, in, &asked) && asked == kQueryEscSupport ? TRUE : FALSE;
}

// Covers the payloads inside JobItems only; blocks held directly in the PDEV, such as jobName or
// fontSubstitutions, are not freed here. A new KeptPayload member has to be added to this list.
void FreeEscapePayloads(PDEV *pdev) {
  JobItems &kept = pdev->jobItems;
  for (KeptPayload *p : {&kept.documentName, &kept.auxData, &kept.portName, &kept.valCodeList, &kept.submitTime,
                         &kept.hostAddress, &kept.macAddress, &kept.accessMode, &kept.accessCode, &kept.jobInfoCommand,
                         &kept.valCodeFillData, &kept.userAuthTag, &kept.userAuthName, &kept.accessControl,
                         &kept.appName})
    Release(*p);
  for (KeptPayload &p : kept.valCodeCustom) Release(p);
}

// Ownership passes by a plain copy, so the source must be emptied afterwards or both PDEVs would
// free the same blocks. The two must be different PDEVs, because the target's payloads are freed
// first.
void MoveEscapePayloads(PDEV *from, PDEV *to) {
  FreeEscapePayloads(to);
  to->jobItems = from->jobItems;
  from->jobItems = {};
}
