// Hand-off of the printing application's name from the application's
// process to the rendering side: object and pipe names both sides share, the
// descriptors of the objects, and the receiving side.
#pragma once
#include "winapi.h"
#include <memory>
#include <string>
#include <vector>

namespace psappinfo {

using String = std::basic_string<WCHAR>;

// Characters of the name at most, without its terminator, and bytes of the message.
constexpr DWORD kNameChars = 60;
constexpr DWORD kMessageBytes = 122;
// Waits of the receiver at the mutex and at the pipe.
constexpr DWORD kReceiveWaitMs = 10000;

// The share name of a shared printer, else its name, with characters that
// cannot stand in object names replaced by '0'.
String PrinterKey(const PRINTER_INFO_2W &printer);
// "<prefix><key><job %08x><suffix>", e.g. prefix "Local\\" and suffix 'A' (mapping) or 'B' (mutex).
String ObjectName(const String &prefix, const String &key, DWORD jobId, WCHAR suffix);

// What the sender's pipe name depends on besides the printer and job.
struct SenderFacts {
  bool raw = false;          // the job's datatype is RAW
  DWORD windowsMajor = 5;    // operating-system major version
  bool emfReadable = false;  // EMFDespoolingSetting could be read
  DWORD emfValue = 0;
};
String SenderPipeName(const PRINTER_INFO_2W &printer, DWORD jobId, const SenderFacts &facts);
String ReceiverPipeName(const PRINTER_INFO_2W &printer, DWORD jobId);
// The sender takes the pipe route: shared, behind a server and not RAW.
bool SenderUsesPipe(const PRINTER_INFO_2W &printer, bool raw);

// The name from received bytes: at most kNameChars + 1 characters, ending at
// the first zero or at the last whole character read; always terminated.
String NameFromMessage(const BYTE *data, DWORD bytes);

// A security descriptor with the access list (and label) it points to.
struct Descriptor {
  SECURITY_DESCRIPTOR sd{};
  SECURITY_ATTRIBUTES sa{};
  std::vector<BYTE> dacl, sacl;
};
// The local objects: the user and the local system full, with a low
// no-write-up label when withLabel. The receiver's pipe: local system and
// administrators full, authenticated users write only. Null when a part fails.
std::unique_ptr<Descriptor> LocalObjectsDescriptor(bool withLabel);
std::unique_ptr<Descriptor> PipeDescriptor();

// The name handed over for the job, or empty.
String ReceiveApplicationName(HANDLE printer, DWORD jobId);

} // namespace psappinfo
