// Encrypted output of secure jobs, per device: the header collector, the
// clear header, the binding of the encryption library and the framed
// encrypted stream.
#include "secure_output.h"
#include "driver_files.h"
#include "qxsecdat.h"
#include <cstdio>
#include <cstring>
#include <memory>

namespace psrender {

SearchPattern::SearchPattern(std::string_view pattern) : text(pattern) {
  for (size_t &s : shift) s = text.size();
  for (size_t j = 0; j + 1 < text.size(); ++j) shift[BYTE(text[j])] = text.size() - 1 - j;
}

size_t HorspoolSearch(const SearchPattern &p, const BYTE *bytes, size_t length) {
  const size_t m = p.text.size();
  if (!m || length < m) return std::string::npos;
  for (size_t at = 0; at + m <= length;) {
    size_t j = m;
    while (j > 0 && bytes[at + j - 1] == BYTE(p.text[j - 1])) --j;
    if (j == 0) return at;
    at += p.shift[bytes[at + m - 1]];
  }
  return std::string::npos;
}

namespace {

constexpr size_t kLineMax = 255;
constexpr size_t kCollectMax = 32767;
constexpr DWORD kPasswordCapacity = 32;  // the buffer holds one byte more for its zero

enum State { kCollecting = 1, kInfoSeen = 4, kGivenUp = 8 };
enum Found : DWORD { kJobLine = 1, kComputer = 2, kUser = 4, kReception = 8 };

const SearchPattern &Marker(int i) {
  static const SearchPattern kMarkers[5] = {
      SearchPattern("@PJL JOB NAME"), SearchPattern("@PJL QELAUXJOBINFO DATA=\"ComputerName="),
      SearchPattern("@PJL QELAUXJOBINFO DATA=\"UserName="), SearchPattern("@PJL QELAUXJOBINFO DATA=\"ReceptionTime="),
      SearchPattern("@PJL ENTER LANGUAGE")};
  return kMarkers[i];
}

struct Collector {
  std::string buffer;
  DWORD keepingTime = 0;
  int state = kCollecting;
  DWORD found = 0;
  std::string lines[4];  // job line, computer, user, reception time

  void Scan() {
    const BYTE *b = reinterpret_cast<const BYTE *>(buffer.data());
    for (int i = 0; i < 4; ++i) {
      if (found & (1u << i)) continue;
      size_t at = HorspoolSearch(Marker(i), b, buffer.size());
      if (at == std::string::npos) continue;
      size_t limit = std::min(buffer.size(), at + kLineMax);
      for (size_t e = at; e < limit; ++e)
        if (b[e] == '\r' || b[e] == '\n' || b[e] == 0) {
          lines[i] = buffer.substr(at, e - at);
          found |= 1u << i;
          break;
        }
    }
    if ((found & (kComputer | kUser | kReception)) == (kComputer | kUser | kReception))
      state = kInfoSeen;
    else if (HorspoolSearch(Marker(4), b, buffer.size()) != std::string::npos || buffer.size() > kCollectMax)
      state = kGivenUp;
  }

  std::string ClearHeader() const {
    char keeping[64];
    std::snprintf(keeping, sizeof keeping, "@PJL QELAUXJOBINFO DATA=\"KeepingTime=%02u:%02u\"\r\n",
                  unsigned(keepingTime >> 16), unsigned(keepingTime & 0xFFFF));
    return "\x1b%-12345X" + ((found & kJobLine) ? lines[0] : std::string("@PJL JOB")) + "\r\n" + lines[1] + "\r\n" +
           lines[2] + "\r\n" + lines[3] + "\r\n" + keeping;
  }
};

struct Binding {
  HMODULE module = nullptr;
  void *handle = nullptr;
  PFN_CreateEncryption create = nullptr;
  PFN_InitEncryption init = nullptr;
  PFN_UpdateEncryption update = nullptr;
  PFN_EndEncryption end = nullptr;
  PFN_DeleteEncryption destroy = nullptr;
  PFN_DecryptPassword decryptPassword = nullptr;
  PFN_DispPasswordUI askPassword = nullptr;
};

} // namespace

struct SecureStream {
  std::unique_ptr<Collector> collector;
  Binding binding;
  bool open = false;    // the stream was started
  bool failed = false;  // a call failed: the rest of the job fails too
  DWORD error = 0;      // the last error of the call that failed it

  ~SecureStream() {
    if (binding.handle && binding.destroy) binding.destroy(binding.handle);
    if (binding.module) FreeLibrary(binding.module);
  }
};

void SecureStreamDeleter::operator()(SecureStream *s) const { delete s; }

namespace {

template <class F> F Entry(HMODULE m, const char *name) {
  return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

// The encryption library named by the model's CryptoDll, with all seven
// entries, and a handle from it; FALSE when any of it is missing.
BOOL BindEncryption(HANDLE printer, const RenderDevice &d, Binding &b) {
  String cap = d.capabilityFile;
  if (cap.empty()) {
    String ini;
    psfiles::FindDataFiles(printer, ini, cap);
  }
  WCHAR name[523] = {}, path[MAX_PATH] = {};
  DWORD size = sizeof path;
  if (!psfiles::GetCapabilityString(printer, cap, TEXT("CryptoDll"), name, 523) || !name[0] ||
      !psfiles::BuildDriverFilePath(path, &size, name))
    return FALSE;
  b.module = LoadLibraryW(path);
  if (!b.module) return FALSE;
  b.create = Entry<PFN_CreateEncryption>(b.module, "CreateEncryption");
  b.init = Entry<PFN_InitEncryption>(b.module, "InitEncryption");
  b.update = Entry<PFN_UpdateEncryption>(b.module, "UpdateEncryption");
  b.end = Entry<PFN_EndEncryption>(b.module, "EndEncryption");
  b.destroy = Entry<PFN_DeleteEncryption>(b.module, "DeleteEncryption");
  b.decryptPassword = Entry<PFN_DecryptPassword>(b.module, "DecryptPassword");
  b.askPassword = Entry<PFN_DispPasswordUI>(b.module, "DispPasswordUI");
  if (!b.create || !b.init || !b.update || !b.end || !b.destroy || !b.decryptPassword || !b.askPassword) return FALSE;
  b.handle = b.create();
  return b.handle != nullptr;
}

BOOL Spool(PDEVOBJ dev, const void *bytes, size_t count) {
  return SpoolWhole(dev->hPrinter, bytes, DWORD(count), nullptr);
}
BOOL Spool(PDEVOBJ dev, const std::string &text) { return Spool(dev, text.data(), text.size()); }

// One piece of the encrypted stream as a resource write, closed by a UEL.
BOOL ResourceWrite(PDEVOBJ dev, const char *location, const BYTE *bytes, DWORD count) {
  char line[128];
  std::snprintf(line, sizeof line, "@PJL QELRESOURCEWRITE LOCATION=\"SecureJobAccessor:%s\" SIZE=%u\n", location,
                unsigned(count));
  return Spool(dev, std::string(line)) && Spool(dev, bytes, count) && Spool(dev, std::string("\x1b%-12345X"));
}

// Starts the stream: the clear header when the job information was seen,
// the library, the password, and the stream's first piece.
BOOL OpenStream(PDEVOBJ dev, RenderDevice &d, SecureStream &s, bool withHeader, DWORD *written) {
  if (withHeader && s.collector) {
    std::string header = s.collector->ClearHeader();
    if (!Spool(dev, header)) return FALSE;
    *written = DWORD(header.size());
  }
  if (!BindEncryption(dev->hPrinter, d, s.binding)) return FALSE;
  const OemPrivateDevMode &dm = PrivateSection(dev);
  // The password runs on from Password over fields InitEncryption does not read.
  struct {
    CryptoSetting setting;
    char tail[8];
  } start{};
  start.setting.Algorithm = dm.CryptoAlgorithm;
  start.setting.Mode = dm.CryptoMode;
  auto *password = reinterpret_cast<BYTE *>(&start) + offsetof(CryptoSetting, Password);
  static_assert(sizeof start >= offsetof(CryptoSetting, Password) + kPasswordCapacity + 1);
  DWORD length = kPasswordCapacity;
  SetLastError(ERROR_SUCCESS);
  if (!dm.PasswordBlobLength || !s.binding.decryptPassword(dm.PasswordBlob, dm.PasswordBlobLength, password, &length)) {
    SecureZeroMemory(password, kPasswordCapacity + 1);
    // A stored password that could not be read for lack of memory fails the
    // job: it must not go out under another password.
    if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) return FALSE;
  }
  if (dm.AskPassword) s.binding.askPassword(reinterpret_cast<char *>(password));
  password[kPasswordCapacity] = 0;
  BYTE *out = nullptr;
  DWORD count = 0;
  INT rc = s.binding.init(s.binding.handle, &start.setting, &out, &count);
  SecureZeroMemory(&start, sizeof start);
  if (rc != 0) return FALSE;
  s.open = true;
  return ResourceWrite(dev, "write_start", out, count);
}

BOOL Encrypt(PDEVOBJ dev, SecureStream &s, const BYTE *bytes, DWORD count) {
  BYTE *out = nullptr;
  DWORD outCount = 0;
  if (s.binding.update(s.binding.handle, bytes, count, &out, &outCount) != 0) return FALSE;
  return outCount ? ResourceWrite(dev, "write", out, outCount) : TRUE;
}

// A failed step fails the stream for the rest of the job, which reports the
// step's own error from then on (a full disk, no memory); a step that failed
// without one gives ERROR_CAN_NOT_COMPLETE.
BOOL Fail(SecureStream &s) {
  if (!s.failed) {
    s.failed = true;
    s.error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_CAN_NOT_COMPLETE;
  }
  SetLastError(s.error);
  return FALSE;
}

SecureStream &StreamOf(RenderDevice &d) {
  if (!d.secure) d.secure.reset(new SecureStream);
  return *d.secure;
}

} // namespace

BOOL WriteSecure(PDEVOBJ dev, const BYTE *bytes, DWORD count, DWORD *written) {
  DWORD local = 0;
  if (!written) written = &local;
  *written = 0;
  RenderDevice *d = DeviceOf(dev);
  if (!d || (!bytes && count)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SecureStream &s = StreamOf(*d);
  if (s.failed) return Fail(s);
  if (!s.open) {
    if (!s.collector) {
      s.collector = std::make_unique<Collector>();
      s.collector->keepingTime = PrivateSection(dev).KeepingTime;
    }
    s.collector->buffer.append(reinterpret_cast<const char *>(bytes), count);
    s.collector->Scan();
    if (s.collector->state == kCollecting) return TRUE;
    SetLastError(ERROR_SUCCESS);
    if (!OpenStream(dev, *d, s, s.collector->state == kInfoSeen, written)) return Fail(s);
  }
  // The first piece covers everything gathered, from the job's first byte.
  SetLastError(ERROR_SUCCESS);
  BOOL ok = s.collector ? Encrypt(dev, s, reinterpret_cast<const BYTE *>(s.collector->buffer.data()),
                                  DWORD(s.collector->buffer.size()))
                        : Encrypt(dev, s, bytes, count);
  s.collector.reset();
  return ok ? TRUE : Fail(s);
}

BOOL EndSecureDocument(PDEVOBJ dev, bool aborted) {
  RenderDevice *d = DeviceOf(dev);
  if (!d || !d->secure) return TRUE;
  SecureStream &s = *d->secure;
  BOOL ok = !aborted && !s.failed;
  // The steps below report their own error; one that gives none is told
  // apart from a stale one.
  const DWORD before = GetLastError();
  SetLastError(ERROR_SUCCESS);
  if (ok && !s.open && s.collector) {
    // Still gathering at the end: sent now, without a clear header.
    DWORD written = 0;
    ok = OpenStream(dev, *d, s, false, &written) &&
         Encrypt(dev, s, reinterpret_cast<const BYTE *>(s.collector->buffer.data()), DWORD(s.collector->buffer.size()));
  }
  if (ok && s.open) {
    BYTE *out = nullptr;
    DWORD count = 0;
    ok = s.binding.end(s.binding.handle, &out, &count) == 0 && ResourceWrite(dev, "write_end", out, count) &&
         Spool(dev, std::string("@PJL EOJ NAME = \"END\"\n\x1b%-12345X"));
  }
  if (!aborted && !ok) Fail(s);
  const DWORD error = aborted ? 0 : s.error;
  d->secure.reset();  // the library is let go; the next job starts afresh
  SetLastError(error ? error : before);
  return error ? FALSE : TRUE;
}

} // namespace psrender
