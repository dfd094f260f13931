// Internals of the device namespace and the fake USB printers.
#pragma once
#include "files.h"
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace plat {

// A handle of the device namespace: DeviceIoControl and CancelIo reach it.
struct DeviceObject : IoObject {
  virtual BOOL Control(DWORD code, const void *in, DWORD nIn, void *out, DWORD nOut, DWORD *returned) = 0;
  // Ends the handle's pending transfers with ERROR_OPERATION_ABORTED.
  virtual BOOL Cancel() { return TRUE; }
};

// USB Monitor ports reach the fake printer named like the port.
bool UsbPortPresent(std::u16string_view port);
bool UsbPortDeliver(std::u16string_view port, const BYTE *data, DWORD n, DWORD *error);

namespace usb {

constexpr ULONGLONG kNever = ~0ULL;
constexpr char16_t kUsbPrintGuid[] = u"{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

struct DevHandle;

struct Transfer {
  DevHandle *handle = nullptr;
  LPOVERLAPPED ov = nullptr;
  bool write = false;
  std::vector<BYTE> data; // write: the bytes to send
  BYTE *buf = nullptr;    // read: the caller's buffer
  DWORD size = 0;
  DWORD done = 0;
  ULONGLONG start = 0; // write: tick from which it is taken at the set rate
  DWORD startDone = 0;
};

struct Reply {
  ULONGLONG readyAt;
  std::string bytes;
};

struct Endpoint {
  bool in;
};

struct Printer {
  DWORD id = 0;
  DWORD personality = PLAT_USB_CLASS;
  bool hasBase = false;
  std::u16string base;
  DWORD portNumber = 0;
  std::u16string deviceName;
  std::u16string driverKey;
  std::u16string interfacePath; // class: the path SetupAPI returns
  std::u16string keyPath;       // class: the interface's key under HKLM
  DWORD hostController = 0;
  std::vector<BYTE> hubs;
  DWORD port = 1;
  bool pipesReversed = false;

  std::vector<BYTE> deviceDescriptor, configDescriptor, deviceId, vendorReply;
  BYTE status = 0x18;
  std::map<std::string, std::string> pjl; // upper-case query line -> body
  PlatUsbTiming timing{};
  PlatUsbFaults faults{};
  std::string garbage;

  bool connected = true;
  DWORD lostError = ERROR_DEVICE_NOT_CONNECTED;
  ULONGLONG reconnectAt = kNever;
  bool disconnectDue = false;
  DWORD generation = 0; // handles of an earlier generation are dead
  std::string received;
  std::string pending; // written bytes not yet split into lines
  std::deque<Reply> replies;
  std::string log;
  std::list<Transfer> transfers;

  // The name a USB Monitor port gives the printer.
  std::u16string PortName() const;
  std::vector<Endpoint> Endpoints() const;
  BYTE Status(ULONGLONG now) const;
  size_t ReadyBytes(ULONGLONG now) const;
};

// What a handle of the namespace stands for.
enum class Node { Interface, Device, Pipe, HostController, Hub };

struct DevHandle : DeviceObject {
  Node node = Node::Device;
  std::u16string name;
  std::shared_ptr<Printer> printer; // Interface, Device, Pipe
  DWORD generation = 0;
  DWORD pipe = 0;
  bool overlapped = false;
  DWORD hostController = 0;         // HostController, Hub
  std::vector<BYTE> hubPath;        // Hub: ports from the root hub
  bool signalled = true;            // guarded by WaitLock()

  const char *Kind() const override { return "device"; }
  DWORD FileType() const override { return FILE_TYPE_CHAR; }
  bool Waitable() const override { return true; }
  Take TryTake() override { return signalled ? Take::Taken : Take::NotReady; }
  BOOL Read(void *buf, DWORD n, DWORD *done, LPOVERLAPPED ov) override;
  BOOL Write(const void *buf, DWORD n, DWORD *done, LPOVERLAPPED ov) override;
  BOOL Control(DWORD code, const void *in, DWORD nIn, void *out, DWORD nOut, DWORD *returned) override;
  BOOL Cancel() override;
  void OnLastClose() override;
};
void SetSignalled(DevHandle *h, bool on);

// All printers and the state above are guarded by Lock().
std::mutex &Lock();
std::vector<std::shared_ptr<Printer>> &Printers();
void Log(Printer &p, const std::string &line);
// Brings a printer's timed events up to `now` (transfers, disconnects).
void Advance(Printer &p, ULONGLONG now);
// Starts a transfer: TRUE when it completed at once, FALSE with
// ERROR_IO_PENDING while it runs, else FALSE with the error.
BOOL StartTransfer(Printer &p, Transfer t);
// Ends the transfers of a handle with `error`; the number ended.
size_t EndTransfers(Printer &p, const DevHandle *h, DWORD error);
void Disconnect(Printer &p, DWORD error);
// Takes written bytes as the printer would (kept, read by the PJL responder).
void Ingest(Printer &p, const BYTE *data, size_t n);
// Recomputes the next device deadline after a change.
void UpdateDue();
// Takes up to n ready reply bytes.
std::string TakeReply(Printer &p, size_t n, ULONGLONG now);

} // namespace usb
} // namespace plat
