// Fake USB printers: scripted answers, the PJL responder, transfers timed on
// the platform clock, faults, and the controls tests script them with.
#include "usb_internal.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plat::usb {
namespace {

// Atomic so that DevicesNextDue and the early exit of DevicesRunDue can read it without Lock().
// UpdateDue stores the new value, and kNever means that nothing is timed.
std::atomic<ULONGLONG> g_nextDue{kNever};
// StartTransfer raises it and Finish lowers it. While it is above zero, DevicesRunDue takes its
// full path even when the next deadline is still ahead.
std::atomic<int> g_transfers{0}; // pending transfers of every printer

constexpr char kUel[] = "\x1B%-12345X";
// Compared with the upper-cased line, so they must be upper-case themselves. No prefix begins
// another, so a line gets at most one answer.
constexpr const char *kQueries[] = {"@PJL INFO ", "@PJL DINQUIRE ", "@PJL QELEACHINFO "};

std::string Upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Starting answers, copied into each printer so that a test can change one printer's answers
// alone. A key is the whole query line in upper case without its line end, which is the form Query
// looks up; a body brings its own line ends.
const std::map<std::string, std::string> &DefaultBodies() {
  static const std::map<std::string, std::string> m = {
      {"@PJL DINQUIRE INTRAY3SIZE", "LETTER\r\n"},
      {"@PJL DINQUIRE INTRAY4SIZE", "LETTER\r\n"},
      {"@PJL DINQUIRE INTRAY5SIZE", "LETTER\r\n"},
      {"@PJL DINQUIRE INTRAY6SIZE", "LETTER\r\n"},
      {"@PJL DINQUIRE INTRAY7SIZE", "LETTER\r\n"},
      {"@PJL INFO QELREVISION", "CONTROLLER=\"01.00.00\"\r\nDUPLEX=\"01.02.03\"\r\n"},
      {"@PJL QELEACHINFO OUTBIN", "OUTBIN=\"STANDARD OPTIONALOUTBIN1\"\r\n"},
      {"@PJL INFO FILESYS", "\"HDD0\" 40000000000\r\n"},
      {"@PJL INFO QELPUNCHUNIT", "FOURHOLE\r\n"},
      {"@PJL QELEACHINFO MEMORY", "MEMORY=268435456\r\n"},
      {"@PJL DINQUIRE QELJOBLIMITATIONMODE", "OFF\r\n"},
  };
  return m;
}

// Queues garbage, echo, body and a form feed as one reply. The query "@PJL INFO FILESYS" gives
// that line, CR LF, the HDD0 line and the form feed. The echo keeps the case in which the line was
// written, though the lookup ignores case; an unknown query gets "?" as its body.
void Query(Printer &p, const std::string &line) {
  if (p.faults.silent) return;
  auto it = p.pjl.find(Upper(line));
  std::string body = it != p.pjl.end() ? it->second : "?\r\n";
  std::string reply = p.garbage;
  if (!p.faults.dropEcho) reply += line + "\r\n";
  reply += body + "\f";
  p.replies.push_back({ClockTickMs() + p.timing.replyDelayMs, reply});
}

// Splits the written bytes into lines and answers the query lines.
void Respond(Printer &p) {
  // UELs go first, because a query right behind one must begin its line for the prefix test at
  // position 0 to match. The "- 1" leaves out the array's terminating null.
  for (size_t at; (at = p.pending.find(kUel)) != std::string::npos;) p.pending.erase(at, sizeof kUel - 1);
  size_t start = 0;
  for (size_t nl; (nl = p.pending.find('\n', start)) != std::string::npos; start = nl + 1) {
    // CR and trailing blanks are cut off before the lookup. A bare "@PJL INFO " therefore loses
    // its blank, matches no prefix and gets no answer.
    std::string line = p.pending.substr(start, nl - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    for (const char *q : kQueries)
      if (Upper(line).rfind(q, 0) == 0) Query(p, line);
  }
  // Only complete lines are dropped. "@PJL INFO FIL" stays here until a later write brings "ESYS"
  // and the line end, and is then answered once.
  p.pending.erase(0, start);
  // A partial UEL may end the buffer; anything longer without a line end is data.
  if (p.pending.size() > 4096) p.pending.erase(0, p.pending.size() - 16);
}

// Publishes the result to the caller. The byte count is stored before Internal, since Internal is
// what marks the operation as completed, and the signal comes last so that a woken waiter finds
// both. The caller must still remove the transfer from the printer's list.
void Finish(Transfer &t, DWORD error) {
  t.ov->InternalHigh = t.done;
  t.ov->Internal = error ? (kOverlappedFailed | error) : 0;
  if (t.ov->hEvent) SetEvent(t.ov->hEvent);
  else SetSignalled(t.handle, true);
  g_transfers.fetch_sub(1);
}

void LogEnd(Printer &p, const Transfer &t, DWORD error) {
  Log(p, std::string(t.write ? "write " : "read ") + std::to_string(t.size) + " -> " + std::to_string(t.done) +
             (error ? " error " + std::to_string(error) : ""));
}

// How many more bytes the printer takes before it stalls or disconnects.
size_t Room(const Printer &p) {
  // Both limits count all bytes received so far, not those of one write. With 60 received, a stall
  // at 100 leaves 40, and a disconnect at 80 cuts that to 20. SIZE_MAX means no limit.
  size_t room = SIZE_MAX;
  if (p.timing.stallAfterBytes)
    room = p.received.size() >= p.timing.stallAfterBytes ? 0 : p.timing.stallAfterBytes - p.received.size();
  // Once the count has reached the disconnect limit it no longer caps the room; the next bytes
  // then trigger the disconnect in Ingest.
  if (p.faults.disconnectAfterBytes && p.received.size() < p.faults.disconnectAfterBytes)
    room = std::min<size_t>(room, p.faults.disconnectAfterBytes - p.received.size());
  return room;
}

// Moves the head write on to `now`; true when it completed.
bool AdvanceWrite(Printer &p, Transfer &t, ULONGLONG now) {
  // The amount due is worked out from the start of the write, not added up per call, so rounding
  // can't build up. At 10 bytes per ms, started at tick 1000 and with 10 bytes done, tick 1003
  // makes 30 due and 20 are taken now. A rate of 0 makes the whole write due at once.
  ULONGLONG due = t.size;
  if (p.timing.writeBytesPerMs) due = std::min<ULONGLONG>(due, t.startDone + (now - t.start) * p.timing.writeBytesPerMs);
  size_t take = size_t(std::min<ULONGLONG>(due > t.done ? due - t.done : 0, Room(p)));
  if (take) {
    Ingest(p, t.data.data() + t.done, take);
    t.done += DWORD(take);
  }
  t.ov->InternalHigh = t.done;
  // A write of zero bytes completes on its first pass if the printer is connected. A stalled one
  // stays pending with its partial count in InternalHigh.
  return p.connected && t.done == t.size;
}

// Tick at which the head write next reaches a point that matters.
ULONGLONG WriteDue(const Printer &p, const Transfer &t) {
  // The point that matters is the end of the write or the limit set by Room, whichever comes
  // first. With no room left, time alone can't move the write, hence kNever.
  size_t left = std::min<size_t>(t.size - t.done, Room(p));
  if (!left || !p.timing.writeBytesPerMs) return left ? ClockTickMs() : kNever;
  ULONGLONG target = t.done + left - t.startDone;
  // Rounded up, so that the bytes really are due at that tick. For 100 bytes from tick 1000 at 8
  // per ms this gives 1013: tick 1012 would allow only 96.
  return t.start + (target + p.timing.writeBytesPerMs - 1) / p.timing.writeBytesPerMs;
}

ULONGLONG PrinterDue(const Printer &p) {
  ULONGLONG due = p.reconnectAt;
  // A disconnectAtTick of 0 means none is set.
  if (p.connected && p.faults.disconnectAtTick) due = std::min(due, p.faults.disconnectAtTick);
  bool reading = false;
  for (const Transfer &t : p.transfers) {
    if (t.write) {
      // Writes run one at a time, so only the first in the list can have a deadline.
      due = std::min(due, WriteDue(p, t));
      break;
    }
  }
  for (const Transfer &t : p.transfers) reading |= !t.write;
  // A reply becoming readable matters only while a read waits for it, and reads are served from
  // the front of the queue.
  if (reading) {
    for (const Reply &r : p.replies) {
      due = std::min(due, r.readyAt);
      break;
    }
  }
  return due;
}

// Transfers still pending belong to a test that is over: they are dropped
// without touching their OVERLAPPED records.
void Reset() {
  std::lock_guard<std::mutex> g(Lock());
  for (auto &p : Printers()) {
    // Open handles can keep a printer alive through their shared_ptr after the list is cleared, so
    // it is first marked disconnected and its generation raised.
    p->connected = false;
    ++p->generation;
    p->transfers.clear();
  }
  Printers().clear();
  // The dropped transfers never pass through Finish, so the counter is set back by hand.
  g_transfers = 0;
  g_nextDue = kNever;
}
ResetHook g_reset(Reset);

// Call with Lock() held. An unknown id gives null.
std::shared_ptr<Printer> Find(DWORD id) {
  for (auto &p : Printers())
    if (p->id == id) return p;
  return nullptr;
}

// Common frame of the control functions: runs fn on the printer under Lock(), or fails with
// ERROR_INVALID_PARAMETER for an unknown id. Since the mutex is not recursive, fn must not call
// anything that takes Lock().
template <class Fn> BOOL WithPrinter(DWORD id, Fn fn) {
  // Events already due happen under the old settings before fn changes them. This has to come
  // before the guard, because DevicesRunDue takes Lock() itself.
  DevicesRunDue();
  std::lock_guard<std::mutex> g(Lock());
  auto p = Find(id);
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  fn(*p);
  // New timing, faults or replies may have moved the next deadline.
  UpdateDue();
  return TRUE;
}

// Returns the size needed in either case and copies all or nothing. "abc" with its null needs 4,
// so a buffer of 3 is left untouched.
DWORD CopyOut(const std::string &s, void *buffer, DWORD size, bool nul) {
  DWORD need = DWORD(s.size() + (nul ? 1 : 0));
  if (buffer && size >= need) {
    std::memcpy(buffer, s.data(), s.size());
    if (nul) static_cast<char *>(buffer)[s.size()] = 0;
  }
  return need;
}

// Pads to at least four decimal digits: 7 becomes "0007" and 1001 stays "1001".
std::u16string Hex4(DWORD v) {
  char b[16];
  std::snprintf(b, sizeof b, "%04u", v);
  return FromUtf8(b);
}

// Stores what names the port of a class printer. False if the key can't be created or a value
// can't be set.
bool WriteInterfaceKey(const Printer &p) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, p.keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = true;
  // Without a base name, a value left under the same key by an earlier printer is removed. Ids
  // start again at 1 once the list is empty, so key paths can recur. The result of the delete is
  // ignored, as the value is often absent.
  if (p.hasBase)
    ok &= RegSetValueExW(key, u"Base Name", 0, REG_SZ, reinterpret_cast<const BYTE *>(p.base.c_str()),
                         DWORD((p.base.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
  else
    RegDeleteValueW(key, u"Base Name");
  ok &= RegSetValueExW(key, u"Port Number", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&p.portNumber),
                       sizeof(DWORD)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

} // namespace

// A static inside the function is built on first use, so it is ready even for code that runs
// during static initialization.
std::mutex &Lock() {
  static std::mutex m;
  return m;
}

std::vector<std::shared_ptr<Printer>> &Printers() {
  static std::vector<std::shared_ptr<Printer>> v;
  return v;
}

void Log(Printer &p, const std::string &line) { p.log += line + "\n"; }

// Number 1 without a base name gives "USB001". An empty but present base name gives just "001".
// Vendor printers use their device name and ignore the number.
std::u16string Printer::PortName() const {
  if (personality == PLAT_USB_VENDOR) return deviceName;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03u", portNumber);
  return (hasBase ? base : std::u16string(u"USB")) + FromUtf8(digits);
}

// Endpoints of the first interface of the configuration descriptor; a
// malformed descriptor is walked only as far as it is sound.
std::vector<Endpoint> Printer::Endpoints() const {
  std::vector<Endpoint> eps;
  const std::vector<BYTE> &d = configDescriptor;
  bool inInterface = false;
  // Two bytes must remain so that length and type can be read.
  for (size_t at = 0; at + 2 <= d.size();) {
    BYTE len = d[at], type = d[at + 1];
    // A length below 2 would not get past its own header, and 0 would loop forever. A length
    // beyond the end stops the walk but keeps the endpoints found so far.
    if (len < 2 || at + len > d.size()) break;
    if (type == USB_INTERFACE_DESCRIPTOR_TYPE) {
      // A second interface descriptor ends the walk, so its endpoints are not counted.
      if (inInterface) break;
      inInterface = true;
    } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && inInterface && len >= 3) {
      eps.push_back({(d[at + 2] & USB_ENDPOINT_DIRECTION_MASK) != 0});
    }
    at += len;
  }
  return eps;
}

// The scripted busy status replaces the normal one from busyFromTick on (0 turns this off) or, if
// asked for, while a write is pending.
BYTE Printer::Status(ULONGLONG now) const {
  bool busy = faults.busyFromTick && now >= faults.busyFromTick;
  if (faults.busyWhileWriting)
    for (const Transfer &t : transfers) busy |= t.write;
  return busy ? faults.busyStatus : status;
}

size_t Printer::ReadyBytes(ULONGLONG now) const {
  size_t n = 0;
  for (const Reply &r : replies) {
    // Stops at the first reply that isn't ready, just as TakeReply does, so the bytes keep their
    // order.
    if (r.readyAt > now) break;
    n += r.bytes.size();
  }
  return n;
}

// Joins ready replies and leaves the unread rest at the front. With replies of 10 and 20 bytes, a
// request for 16 takes 10 and 6, and 14 remain.
std::string TakeReply(Printer &p, size_t n, ULONGLONG now) {
  std::string out;
  while (out.size() < n && !p.replies.empty() && p.replies.front().readyAt <= now) {
    std::string &b = p.replies.front().bytes;
    size_t k = std::min(n - out.size(), b.size());
    out.append(b, 0, k);
    b.erase(0, k);
    if (b.empty()) p.replies.pop_front();
  }
  return out;
}

// The bytes go to two places: received keeps them all for tests and for the byte limits, while
// pending is used up by Respond.
void Ingest(Printer &p, const BYTE *data, size_t n) {
  p.received.append(reinterpret_cast<const char *>(data), n);
  p.pending.append(reinterpret_cast<const char *>(data), n);
  Respond(p);
  if (p.faults.disconnectAfterBytes && p.received.size() >= p.faults.disconnectAfterBytes) {
    // Cleared so that the limit fires once and not again after a reconnect.
    p.faults.disconnectAfterBytes = 0;
    p.disconnectDue = true; // by the caller, once it no longer walks the transfers
  }
}

// Does nothing if already disconnected, so the first error is kept. An error of 0 becomes
// ERROR_DEVICE_NOT_CONNECTED.
void Disconnect(Printer &p, DWORD error) {
  if (!p.connected) return;
  p.connected = false;
  p.lostError = error ? error : ERROR_DEVICE_NOT_CONNECTED;
  // Raised here and not on reconnect, so handles opened before the loss stay dead when the printer
  // comes back.
  ++p.generation;
  Log(p, "disconnect " + std::to_string(p.lostError));
  // Empties the transfer list, so no caller may go on using an iterator into it.
  EndTransfers(p, nullptr, p.lostError);
  p.replies.clear();
  p.pending.clear();
  // With no reconnect delay set, the printer stays away until PlatUsbReconnect.
  p.reconnectAt = p.faults.reconnectAfterMs ? ClockTickMs() + p.faults.reconnectAfterMs : kNever;
}

// A null handle ends every transfer of the printer. Each one is logged and finished before its
// erase, since both need the record.
size_t EndTransfers(Printer &p, const DevHandle *h, DWORD error) {
  size_t n = 0;
  for (auto it = p.transfers.begin(); it != p.transfers.end();) {
    if (h && it->handle != h) {
      ++it;
      continue;
    }
    LogEnd(p, *it, error);
    Finish(*it, error);
    it = p.transfers.erase(it);
    ++n;
  }
  return n;
}

// The order matters: connection changes first, then writes, then reads, so a reply caused by a
// write can satisfy a waiting read in the same call. Needs Lock() held; callers then run
// UpdateDue.
void Advance(Printer &p, ULONGLONG now) {
  if (!p.connected && p.reconnectAt <= now) {
    p.connected = true;
    p.reconnectAt = kNever;
    Log(p, "reconnect");
  }
  if (p.connected && p.faults.disconnectAtTick && p.faults.disconnectAtTick <= now) {
    p.faults.disconnectAtTick = 0;
    Disconnect(p, p.faults.disconnectError);
  }
  // Writes are taken one after another, each from when the one before ended.
  for (auto it = p.transfers.begin(); it != p.transfers.end();) {
    if (!it->write) {
      ++it;
      continue;
    }
    bool complete = AdvanceWrite(p, *it, now);
    // Carried out here, after AdvanceWrite has let go of the transfer. Disconnect erases every
    // transfer, including the one the iterator points to, so the function must return.
    if (p.disconnectDue) {
      p.disconnectDue = false;
      Disconnect(p, p.faults.disconnectError);
      return;
    }
    // Later writes wait behind an unfinished one.
    if (!complete) break;
    // The end comes from the rate and not from the time of this call, so a late call costs no
    // throughput. 95 bytes from tick 1000 at 10 per ms end at 1010; if the call comes at 1050, the
    // next write already has 40 ms to its credit.
    ULONGLONG ended = p.timing.writeBytesPerMs
                          ? it->start + (it->size - it->startDone + p.timing.writeBytesPerMs - 1) / p.timing.writeBytesPerMs
                          : now;
    LogEnd(p, *it, 0);
    Finish(*it, 0);
    it = p.transfers.erase(it);
    for (auto next = it; next != p.transfers.end(); ++next)
      if (next->write) {
        // The minimum keeps the start from lying after now, which would make the unsigned
        // difference in AdvanceWrite wrap around.
        next->start = std::min(ended, now);
        next->startDone = next->done;
        break;
      }
  }
  for (auto it = p.transfers.begin(); it != p.transfers.end();) {
    // Any ready byte completes a read, so short reads are normal. The test is repeated for each
    // read because the one before may have emptied the queue.
    if (it->write || !p.ReadyBytes(now)) {
      ++it;
      continue;
    }
    size_t limit = it->size;
    // Caps a single read; the rest stays queued for the next one.
    if (p.faults.maxReadBytes) limit = std::min<size_t>(limit, p.faults.maxReadBytes);
    std::string got = TakeReply(p, limit, now);
    std::memcpy(it->buf, got.data(), got.size());
    it->done = DWORD(got.size());
    LogEnd(p, *it, 0);
    Finish(*it, 0);
    it = p.transfers.erase(it);
  }
}

// Call with Lock() held. The OVERLAPPED record and a read's buffer must stay valid until the
// transfer ends.
BOOL StartTransfer(Printer &p, Transfer t) {
  LPOVERLAPPED ov = t.ov;
  // Marked pending and unsignalled before Advance runs, since Advance may finish the transfer at
  // once and these lines would then wipe out its result.
  ov->Internal = STATUS_PENDING;
  ov->InternalHigh = 0;
  if (ov->hEvent) ResetEvent(ov->hEvent);
  else SetSignalled(t.handle, false);
  ULONGLONG now = ClockTickMs();
  t.start = now;
  if (!t.write && p.faults.failReadError) {
    // Finish lowers the counter, so it is raised even for a read that never enters the list.
    g_transfers.fetch_add(1);
    LogEnd(p, t, p.faults.failReadError);
    Finish(t, p.faults.failReadError);
    SetLastError(p.faults.failReadError);
    return FALSE;
  }
  g_transfers.fetch_add(1);
  p.transfers.push_back(std::move(t));
  Advance(p, now);
  UpdateDue();
  // The transfer was moved into the list and may be erased by now, so its outcome is read from the
  // caller's record.
  if (HasOverlappedIoCompleted(ov)) {
    DWORD error = (ov->Internal & kOverlappedFailed) ? DWORD(ov->Internal & ~kOverlappedFailed) : 0;
    if (error) {
      SetLastError(error);
      return FALSE;
    }
    return TRUE;
  }
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

// Call with Lock() held after any change to a printer's transfers, replies, timing or faults.
void UpdateDue() {
  ULONGLONG due = kNever;
  for (auto &p : Printers()) due = std::min(due, PrinterDue(*p));
  g_nextDue = due;
}

} // namespace plat::usb

namespace plat {

ULONGLONG DevicesNextDue() { return usb::g_nextDue.load(); }

// Takes Lock() itself, so it must not be called with the lock held.
void DevicesRunDue() {
  ULONGLONG now = ClockTickMs();
  // Leaves without the lock when no deadline has come and no transfer is pending.
  if (usb::g_nextDue.load() > now && usb::g_transfers.load() == 0) return;
  std::lock_guard<std::mutex> g(usb::Lock());
  // Read again because waiting for the lock may have taken time.
  now = ClockTickMs();
  for (auto &p : usb::Printers()) usb::Advance(*p, now);
  usb::UpdateDue();
}

bool UsbPortPresent(std::u16string_view port) {
  std::lock_guard<std::mutex> g(usb::Lock());
  for (auto &p : usb::Printers())
    if (p->connected && FoldEqual(p->PortName(), port)) return true;
  return false;
}

bool UsbPortDeliver(std::u16string_view port, const BYTE *data, DWORD n, DWORD *error) {
  std::lock_guard<std::mutex> g(usb::Lock());
  for (auto &p : usb::Printers()) {
    if (!FoldEqual(p->PortName(), port)) continue;
    if (!p->connected) break;
    usb::Log(*p, "port write " + std::to_string(n));
    // The bytes are taken at once: neither the write rate nor the stall limit applies on this way
    // in.
    usb::Ingest(*p, data, n);
    // Ingest only notes the disconnect. The delivery still counts as a success, since the bytes
    // were taken.
    if (p->disconnectDue) {
      p->disconnectDue = false;
      usb::Disconnect(*p, p->faults.disconnectError);
    }
    usb::UpdateDue();
    return true;
  }
  *error = ERROR_DEVICE_NOT_CONNECTED;
  return false;
}

} // namespace plat

using namespace plat;
using namespace plat::usb;

extern "C" {

// Returns the new id, or 0 with the last error set; ids start at 1, so 0 is never a valid one.
// Port numbers run from 1 to 127, at most 5 hubs may lie in between, and a vendor printer needs a
// device name.
DWORD PlatAddUsbPrinter(const PlatUsbPrinter *s) {
  if (!s || (s->personality != PLAT_USB_CLASS && s->personality != PLAT_USB_VENDOR) || s->hostController > 9 ||
      s->port == 0 || s->port > 127 || (s->hubDepth && !s->hubPorts) || s->hubDepth > 5 ||
      (s->personality == PLAT_USB_VENDOR && View(s->deviceName).empty())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (DWORD i = 0; i < s->hubDepth; ++i)
    if (s->hubPorts[i] == 0 || s->hubPorts[i] > 127) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  auto p = std::make_shared<Printer>();
  p->personality = s->personality;
  // Keeps a missing base name apart from an empty one, which PortName treats differently.
  p->hasBase = s->baseName != nullptr;
  p->base = View(s->baseName);
  p->portNumber = s->portNumber;
  p->deviceName = View(s->deviceName);
  p->hostController = s->hostController;
  if (s->hubDepth) p->hubs.assign(s->hubPorts, s->hubPorts + s->hubDepth);
  p->port = s->port;
  p->pipesReversed = s->pipesReversed != FALSE;
  p->pjl = DefaultBodies();
  // A printer of the printing class: one interface, one bulk OUT and one bulk IN endpoint.
  p->deviceDescriptor = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x01, 0x00, 0x00, 0x01, 1, 2, 3, 1};
  p->configDescriptor = {9, 2, 32, 0, 1, 1, 0, 0xC0, 1,   9, 4, 0, 0, 2, 7, 1, 2, 0,
                         7, 5, 0x01, 2, 0x40, 0, 0,      7, 5, 0x82, 2, 0x40, 0, 0};
  std::string id = "MFG:Fixture;CMD:PJL,PCLXL;MDL:QX Test;CLS:PRINTER;";
  // The ID starts with its length, high byte first, and the length counts these two bytes too: 50
  // characters give 0 and 52.
  p->deviceId = {BYTE((id.size() + 2) >> 8), BYTE(id.size() + 2)};
  p->deviceId.insert(p->deviceId.end(), id.begin(), id.end());

  std::lock_guard<std::mutex> g(Lock());
  // Must be under the lock, as the id follows from the last printer in the list.
  p->id = DWORD(Printers().empty() ? 1 : Printers().back()->id + 1);
  // Without a given key, printer 1 gets a driver key ending in 1001.
  p->driverKey = s->driverKey ? std::u16string(s->driverKey)
                              : u"{36fc9e60-c465-11cf-8056-444553540000}\\" + Hex4(1000 + p->id);
  std::u16string instance = u"USB#VID_1234&PID_0001#QXUSB" + Hex4(p->id) + u"#";
  p->interfacePath = u"\\\\?\\" + instance + kUsbPrintGuid;
  p->keyPath = std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\") + kUsbPrintGuid + u"\\##?#" +
               instance + kUsbPrintGuid + u"\\#\\Device Parameters";
  // Written before the printer is listed, so a failure leaves no half-made printer behind. Vendor
  // printers get no key.
  if (p->personality == PLAT_USB_CLASS && !WriteInterfaceKey(*p)) {
    SetLastError(ERROR_CANTWRITE);
    return 0;
  }
  Printers().push_back(p);
  return p->id;
}

BOOL PlatUsbSetDescriptors(DWORD id, const BYTE *device, DWORD cbDevice, const BYTE *config, DWORD cbConfig) {
  return WithPrinter(id, [&](Printer &p) {
    // A null pointer counts as length 0 and leaves the descriptor empty.
    p.deviceDescriptor.assign(device, device + (device ? cbDevice : 0));
    p.configDescriptor.assign(config, config + (config ? cbConfig : 0));
  });
}

BOOL PlatUsbSetDeviceId(DWORD id, const BYTE *deviceId, DWORD cb) {
  return WithPrinter(id, [&](Printer &p) { p.deviceId.assign(deviceId, deviceId + (deviceId ? cb : 0)); });
}

BOOL PlatUsbSetStatus(DWORD id, BYTE status) {
  return WithPrinter(id, [&](Printer &p) { p.status = status; });
}

BOOL PlatUsbSetPjlReply(DWORD id, const char *queryLine, const char *body) {
  if (!queryLine) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The query line is given without its line end, as Respond strips that before the lookup. A null
  // body removes the entry, and the query is then answered with "?".
  return WithPrinter(id, [&](Printer &p) {
    if (body) p.pjl[Upper(queryLine)] = body;
    else p.pjl.erase(Upper(queryLine));
  });
}

BOOL PlatUsbSetVendorReply(DWORD id, const BYTE *reply, DWORD cb) {
  return WithPrinter(id, [&](Printer &p) { p.vendorReply.assign(reply, reply + (reply ? cb : 0)); });
}

BOOL PlatUsbQueueReply(DWORD id, const BYTE *bytes, DWORD cb, DWORD delayMs) {
  return WithPrinter(id, [&](Printer &p) {
    if (!bytes || !cb) return;
    p.replies.push_back({ClockTickMs() + delayMs, std::string(reinterpret_cast<const char *>(bytes), cb)});
    // Replies stay in the order they become readable.
    std::stable_sort(p.replies.begin(), p.replies.end(),
                     [](const Reply &a, const Reply &b) { return a.readyAt < b.readyAt; });
  });
}

BOOL PlatUsbSetTiming(DWORD id, const PlatUsbTiming *timing) {
  // Null sets every timing value to zero, which removes the delay, the rate and the stall.
  return WithPrinter(id, [&](Printer &p) { p.timing = timing ? *timing : PlatUsbTiming{}; });
}

BOOL PlatUsbSetFaults(DWORD id, const PlatUsbFaults *faults) {
  return WithPrinter(id, [&](Printer &p) {
    p.faults = faults ? *faults : PlatUsbFaults{};
    // The text is copied and the pointer cleared, so the caller's string need not outlive the
    // call.
    p.garbage = p.faults.garbage ? p.faults.garbage : "";
    p.faults.garbage = nullptr;
  });
}

BOOL PlatUsbDisconnect(DWORD id, DWORD error) {
  // Pending transfers end with this error; a printer already disconnected is left as it is.
  return WithPrinter(id, [&](Printer &p) { Disconnect(p, error); });
}

BOOL PlatUsbReconnect(DWORD id) {
  return WithPrinter(id, [&](Printer &p) {
    if (p.connected) return;
    p.connected = true;
    // Cancels a timed reconnect that has been overtaken by this one.
    p.reconnectAt = kNever;
    Log(p, "reconnect");
  });
}

// Returns the size needed with the terminating null, so an empty log gives 1 and only an unknown
// id gives 0. A first call with a null buffer asks for the size.
DWORD PlatUsbGetLog(DWORD id, char *buffer, DWORD cch) {
  DWORD need = 0;
  if (!WithPrinter(id, [&](Printer &p) { need = CopyOut(p.log, buffer, cch, true); })) return 0;
  return need;
}

// Counts no terminating null, so a printer that received nothing gives 0 as well.
DWORD PlatUsbGetReceived(DWORD id, BYTE *buffer, DWORD cb) {
  DWORD need = 0;
  if (!WithPrinter(id, [&](Printer &p) { need = CopyOut(p.received, buffer, cb, false); })) return 0;
  return need;
}

} // extern "C"
