// Other ports: a device of the maker's USB kernel driver, reached through
// its private I/O controls and its bulk pipes "<device>\PIPEnn".
#include "uac.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qxuac {
namespace {

using WString = std::basic_string<WCHAR>;

// Private controls: device type unknown, buffered, any access.
constexpr DWORD Function(DWORD n) { return CTL_CODE(FILE_DEVICE_UNKNOWN, n, METHOD_BUFFERED, FILE_ANY_ACCESS); }
constexpr DWORD kAbortPipe = Function(0);
constexpr DWORD kDeviceId = Function(3);
constexpr DWORD kSoftReset = Function(4);
constexpr DWORD kStatus = Function(5);
constexpr DWORD kConfigDescriptor = Function(6);
constexpr DWORD kDeviceDescriptor = Function(7);
constexpr DWORD kSetTimeout = Function(8);
constexpr DWORD kDataWaiting = Function(9);
constexpr DWORD kVendorSet = Function(10);
constexpr DWORD kVendorGet = Function(11);
// CTL_CODE puts the device type 0x22 in the high word and shifts the function number left by 2, so
// function 3 gives 0x22000C and function 11 gives 0x22002C. The driver knows the requests by these
// values, so a changed number must fail to build.
static_assert(kAbortPipe == 0x220000 && kDeviceId == 0x22000C && kStatus == 0x220014 && kSetTimeout == 0x220020 &&
              kVendorGet == 0x22002C);

// Shared by VendorOpen and VendorDescriptor, so neither looks at more than 265 bytes of a
// configuration reply.
constexpr DWORD kConfigBufferSize = 265;

// Runs synchronously, which is why OpenDevice opens without the overlapped flag. A null device
// fails without a call, so a record whose reopen failed can still be asked; *returned is 0 on
// failure.
bool Control(HANDLE device, DWORD code, LPVOID in, DWORD nIn, LPVOID out, DWORD nOut, DWORD *returned) {
  DWORD n = 0;
  BOOL ok = device && DeviceIoControl(device, code, in, nIn, out, nOut, &n, nullptr);
  if (returned) *returned = ok ? n : 0;
  return ok != FALSE;
}

bool SetTimeout(UsbDeviceRecord &rec, DWORD ms) { return Control(rec.device, kSetTimeout, &ms, sizeof ms, nullptr, 0, nullptr); }

HANDLE OpenDevice(LPCWSTR name) {
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// A null name gives a null handle, which is how a device without an IN pipe passes through. The
// overlapped flag is needed because WriteChunk and ReadOnce start their transfers with an
// OVERLAPPED.
HANDLE OpenPipe(LPCWSTR name, DWORD access) {
  if (!name) return nullptr;
  HANDLE h = CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void CloseAll(UsbDeviceRecord &rec) {
  for (HANDLE *h : {&rec.device, &rec.writePipe, &rec.readPipe})
    if (*h) {
      CloseHandle(*h);
      *h = nullptr;
    }
}

// Pipe numbers (0-based place in the first interface's endpoint list) of the
// first bulk OUT and bulk IN endpoints; -1 when there is none. The walk stays
// inside the reply and stops at a descriptor that is too short or runs past it.
void FindPipes(const BYTE *d, DWORD n, int *out, int *in) {
  *out = *in = -1;
  // Endpoints count only after the first interface descriptor, and the next one, even an alternate
  // setting of the same interface, ends the walk.
  bool inInterface = false;
  int place = 0;
  for (DWORD at = 0; at + 2 <= n;) {
    BYTE len = d[at], type = d[at + 1];
    // A length below 2 could keep the walk on the same spot; one beyond n - at would lead outside
    // the reply.
    if (len < 2 || len > n - at) break;
    if (type == USB_INTERFACE_DESCRIPTOR_TYPE) {
      if (inInterface) break;
      inInterface = true;
    } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && inInterface) {
      if (len >= sizeof(USB_ENDPOINT_DESCRIPTOR) &&
          (d[at + 3] & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_BULK) {
        bool isIn = USB_ENDPOINT_DIRECTION_IN(d[at + 2]) != 0;
        int &slot = isIn ? *in : *out;
        if (slot < 0) slot = place;
      }
      // Endpoints of other types take a place too: interrupt IN, bulk OUT, bulk IN gives out = 1
      // and in = 2.
      ++place;
    }
    at += len;
  }
}

// Writes the number as two decimal digits, so pipe 3 of a device ends in "\PIPE03". The caller
// owns the text; null means no memory.
LPWSTR PipeName(LPCWSTR device, int n) {
  WString s = WString(device) + TEXT("\\PIPE");
  s += WCHAR('0' + n / 10 % 10);
  s += WCHAR('0' + n % 10);
  return DupW(s.c_str());
}

bool OpenPipes(UsbDeviceRecord &rec) {
  rec.writePipe = OpenPipe(rec.writePipeName, GENERIC_WRITE);
  rec.readPipe = OpenPipe(rec.readPipeName, GENERIC_READ);
  // The write pipe alone decides success; without a read pipe the device still opens for writing.
  return rec.writePipe != nullptr;
}

// The 16-byte block the driver takes for a vendor request.
void RequestBlock(const BYTE *request, BYTE block[16]) {
  std::memset(block, 0, 16);
  WORD kind = 24;
  DWORD two = 2;
  std::memcpy(block, &kind, sizeof kind);
  std::memcpy(block + 4, &two, sizeof two);
  // Bytes 0, 2, 4 and 6 of the request go to places 9, 10, 12 and 14; its odd bytes are not passed
  // on, and the places between stay 0 from the memset.
  block[9] = request[0];
  block[10] = request[2];
  block[12] = request[4];
  block[14] = request[6];
}

} // namespace

// Opens the device, builds its record in a movable global block and hands that block out as the
// handle. *out is set on success alone; port must not be null.
LONG VendorOpen(HGLOBAL *out, LPCSTR settingsName, LPCSTR port) {
  std::string name = std::string("\\\\.\\") + port;
  // A port given as "USB1:" is opened as "\\.\USB1".
  if (!name.empty() && name.back() == ':') name.pop_back();
  LPWSTR deviceName = AnsiToWide(name.c_str());
  HANDLE device = deviceName ? OpenDevice(deviceName) : nullptr;
  if (!device) {
    delete[] deviceName;
    return kBadArgument;
  }
  // The zero fill matters: VendorClose runs on half-built records below and relies on null for
  // whatever was not yet set.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(UsbDeviceRecord));
  auto *rec = h ? static_cast<UsbDeviceRecord *>(GlobalLock(h)) : nullptr;
  if (!rec) {
    if (h) GlobalFree(h);
    CloseHandle(device);
    delete[] deviceName;
    return kBadArgument;
  }
  rec->size = sizeof(UsbDeviceRecord);
  rec->kind = kKindVendor;
  rec->device = device;
  // From here on the record owns the device handle and the name, so later failures release both
  // through VendorClose.
  rec->devicePath = deviceName;
  // Must come before the pipe choice and the status read, which use pipeDirection and
  // statusCheckTimeout.
  ReadTuning(settingsName, kKindVendor, *rec);

  BYTE config[kConfigBufferSize] = {};
  DWORD n = 0;
  int outPipe = -1, inPipe = -1;
  if (Control(device, kConfigDescriptor, nullptr, 0, config, sizeof config, &n))
    FindPipes(config, std::min<DWORD>(n, sizeof config), &outPipe, &inPipe);
  // Without a bulk OUT endpoint the pair is fixed by the tuning, whatever IN pipe was found:
  // direction 0 writes to 00 and reads from 01, any other value swaps them.
  if (outPipe < 0) {
    outPipe = rec->pipeDirection == 0 ? 0 : 1;
    inPipe = 1 - outPipe;
  }
  rec->writePipeName = PipeName(deviceName, outPipe);
  rec->readPipeName = inPipe >= 0 ? PipeName(deviceName, inPipe) : nullptr;
  if (!rec->writePipeName || (inPipe >= 0 && !rec->readPipeName)) {
    VendorClose(*rec);
    GlobalUnlock(h);
    GlobalFree(h);
    return kNoMemory;
  }
  if (!OpenPipes(*rec)) {
    VendorClose(*rec);
    GlobalUnlock(h);
    GlobalFree(h);
    return kModeRefused;
  }
  BYTE status = 0;
  // Primes the kept status; a failed read does not fail the open and leaves the byte at 0.
  VendorReadStatus(*rec, &status, rec->statusCheckTimeout);
  rec->mutex = OpenSharedMutex();
  GlobalUnlock(h);
  *out = h;
  return kOk;
}

// Closes the handles but keeps the names, from which the device and pipes are opened again.
// Handles fetched before the call are dead afterwards.
bool VendorReopen(UsbDeviceRecord &rec) {
  CloseAll(rec);
  rec.device = rec.devicePath ? OpenDevice(rec.devicePath) : nullptr;
  return rec.device && OpenPipes(rec);
}

bool VendorReadStatus(UsbDeviceRecord &rec, BYTE *status, DWORD timeout) {
  SetTimeout(rec, timeout);
  BYTE reply = 0;
  DWORD n = 0;
  // On failure both *status and the kept byte stay as they were.
  if (!Control(rec.device, kStatus, nullptr, 0, &reply, 1, &n) || n < 1) return false;
  *status = reply;
  KeepStatus(rec, reply);
  return true;
}

bool VendorDataWaiting(UsbDeviceRecord &rec, bool *waiting) {
  SetTimeout(rec, rec.statusCheckTimeout);
  BYTE reply = 0;
  DWORD n = 0;
  if (!Control(rec.device, kDataWaiting, nullptr, 0, &reply, 1, &n) || n < 1) return false;
  *waiting = reply != 0;
  return true;
}

void VendorAbort(UsbDeviceRecord &rec) { Control(rec.device, kAbortPipe, nullptr, 0, nullptr, 0, nullptr); }

LONG VendorWrite(UsbDeviceRecord &rec, const BYTE *data, DWORD n, DWORD *count, DWORD timeout) {
  if (!rec.writePipe) return kBadHandle;
  // The time-out is never below 5 seconds: 0 with a writeRetryTimeout of 1000 gives 5000, while
  // 8000 stays 8000.
  DWORD t = std::max(timeout ? timeout : rec.writeRetryTimeout, DWORD(5000));
  // Held for the whole write, so reads and other locked calls wait until it ends.
  SharedScope lock;
  return WriteAll(rec, data, n, count, t, nullptr, true);
}

// Unlike VendorWrite, holds no lock across the job, so other threads can read job.written and set
// the stop flag while a chunk is under way.
LONG VendorAsyncBody(UsbDeviceRecord &rec, AsyncWriteRecord &job) {
  const BYTE *data = job.bytes + job.offset;
  DWORD sent = 0;
  bool reopened = false;
  ULONGLONG lastProgress = NowMs(), lastStatus = lastProgress;
  while (sent < job.remaining) {
    {
      SharedScope lock;
      // A stop is noticed between chunks and counts as success; a chunk already started runs to
      // its end or time-out first.
      if (job.state & kFlagStopRequested) return kOk;
    }
    if (!rec.writePipe) return kBadHandle;
    DWORD chunk = std::min(job.remaining - sent, rec.transferBlockSize);
    ChunkResult c = WriteChunk(rec, rec.writePipe, data + sent, chunk, job.timeout, &job.written, &lastStatus);
    sent += c.done;
    // 0 means the chunk moved nothing, so the older time stays and silence adds up over several
    // chunks.
    if (c.progressTick) lastProgress = c.progressTick;
    // An incomplete chunk falls through to the checks below; if they pass, the loop sends the rest
    // from data + sent.
    if (c.complete) continue;
    BYTE status = 0;
    if (!VendorReadStatus(rec, &status, rec.statusCheckTimeout) || status != kStatusReady) return kPrinterBusy;
    if (NowMs() - lastProgress >= job.timeout) return kNoProgress;
    if (c.error) {
      if (!IsDeviceLoss(c.error) || reopened || !VendorReopen(rec)) return kBadArgument;
      reopened = true;
    }
  }
  return kOk;
}

LONG VendorDeviceId(UsbDeviceRecord &rec, BYTE *buf, DWORD size, DWORD *length, DWORD timeout) {
  SetTimeout(rec, rec.deviceIdReadTimeout);
  DWORD n = 0;
  auto ask = [&] { return Control(rec.device, kDeviceId, nullptr, 0, buf, size, &n); };
  // Asks until the two length bytes are there. n is also capped at size, so after Got both are at
  // least 2 and the subtractions below cannot wrap.
  DeviceIdResult r = RetryDeviceId(rec, timeout, ask, &n, size, 2);
  if (r != DeviceIdResult::Got) return r == DeviceIdResult::Failed ? kDeviceIdFailed : kOk;
  // The length counts its own two bytes; the text is cut to what came and
  // to what the buffer holds with its NUL.
  DWORD stated = DWORD(buf[0]) << 8 | buf[1];
  // For length bytes 00 0A, n = 8 and size = 256 the candidates are 8, 6 and 255, so 6 characters
  // are kept.
  DWORD text = stated < 2 ? 0 : std::min({stated - 2, n - 2, size - 1});
  // Source and target overlap, which memcpy does not allow.
  std::memmove(buf, buf + 2, text);
  buf[text] = 0;
  *length = text;
  return kOk;
}

LONG VendorSoftReset(UsbDeviceRecord &rec, DWORD timeout) {
  SetTimeout(rec, timeout);
  // The result is dropped: the caller gets kOk even when the driver refuses.
  Control(rec.device, kSoftReset, nullptr, 0, nullptr, 0, nullptr);
  return kOk;
}

// Kind 0 is the device descriptor, kind 1 the configuration. Failures are positive Windows error
// codes, not the negative library codes.
LONG VendorDescriptor(UsbDeviceRecord &rec, BYTE *buf, DWORD size, DWORD *length, DWORD timeout, DWORD kind) {
  if (kind > 1) return LONG(ERROR_INVALID_PARAMETER);
  SetTimeout(rec, timeout ? timeout : rec.descriptorReadTimeout);
  DWORD n = 0;
  if (kind == 0) {
    if (size < sizeof(USB_DEVICE_DESCRIPTOR)) {
      *length = sizeof(USB_DEVICE_DESCRIPTOR);
      return LONG(ERROR_INSUFFICIENT_BUFFER);
    }
    if (!Control(rec.device, kDeviceDescriptor, nullptr, 0, buf, size, &n)) return LONG(GetLastError());
    *length = std::min(n, size);
    return kOk;
  }
  // Read into a local buffer first, because the total length inside the reply decides how much the
  // caller gets.
  std::vector<BYTE> reply(kConfigBufferSize, 0);
  if (!Control(rec.device, kConfigDescriptor, nullptr, 0, reply.data(), DWORD(reply.size()), &n))
    return LONG(GetLastError());
  n = std::min<DWORD>(n, DWORD(reply.size()));
  DWORD total = n >= 4 ? DWORD(reply[2] | reply[3] << 8) : 0;
  if (total == 0) {
    *length = 0;
    return LONG(ERROR_INSUFFICIENT_BUFFER);
  }
  DWORD copy;
  // With a total of 32, a buffer of 64 gets 32 bytes and one of 20 gets just the 9-byte header;
  // one of 4 gets an error and the needed 32 in *length.
  if (size >= total) copy = std::min(total, n);
  else if (size >= 9) copy = std::min<DWORD>(9, n);
  else {
    *length = total;
    return LONG(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buf, reply.data(), copy);
  *length = copy;
  return kOk;
}

// Returns 1 for success and 0 for failure instead of the library codes; a request other than 100
// or 101 returns 1 with nothing sent.
LONG VendorRequest(UsbDeviceRecord &rec, DWORD request, ULONG_PTR *args) {
  if (request != 100 && request != 101) return 1;
  if (!args || !args[0] || args[1] < 7) return 0; // the block takes bytes 0 to 6 of the request
  BYTE block[16];
  RequestBlock(reinterpret_cast<const BYTE *>(args[0]), block);
  if (request == 100) {
    BYTE discard[256];
    return Control(rec.device, kVendorSet, block, sizeof block, discard, sizeof discard, nullptr) ? 1 : 0;
  }
  DWORD n = 0;
  bool ok = Control(rec.device, kVendorGet, block, sizeof block, reinterpret_cast<LPVOID>(args[2]), DWORD(args[3]), &n);
  // The count is optional and written on success alone.
  if (ok && args[4]) *reinterpret_cast<DWORD *>(args[4]) = n;
  return ok ? 1 : 0;
}

// Works on a partly filled record and may run twice, since each step skips or accepts null and
// leaves null behind. The global block itself stays with the caller.
void VendorClose(UsbDeviceRecord &rec) {
  CloseAll(rec);
  FreeText(rec.devicePath);
  FreeText(rec.writePipeName);
  FreeText(rec.readPipeName);
  CloseSharedMutex(rec);
}

} // namespace qxuac
