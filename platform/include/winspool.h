// Print spooler client API: printers, drivers, printer data, jobs and ports.
// Records are laid out as on Windows x64; the strings and DEVMODEs a call
// returns follow the records in the caller's buffer.
#pragma once
#include "wintypes.h"
#include "winerror.h"
#include "wingdi.h"

// Access rights of OpenPrinter.
#define SERVER_ACCESS_ADMINISTER 0x00000001
#define SERVER_ACCESS_ENUMERATE 0x00000002
#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define JOB_ACCESS_ADMINISTER 0x00000010
#define JOB_ACCESS_READ 0x00000020
#define STANDARD_RIGHTS_REQUIRED_PRINT 0x000F0000
// Comes to 0x000F000C: the standard rights plus the two printer rights. The server and job bits
// stay out, because they belong to other kinds of handle.
#define PRINTER_ALL_ACCESS (0x000F0000 | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)
// READ_CONTROL is expanded where this macro is used, so its definition has to be visible there.
// With the 0x00020000 of winsync.h, this and the next two macros all give 0x00020008, so choosing
// PRINTER_WRITE asks for no more than PRINTER_READ does. Changing settings of a printer takes
// PRINTER_ACCESS_ADMINISTER.
#define PRINTER_READ (READ_CONTROL | PRINTER_ACCESS_USE)
#define PRINTER_WRITE (READ_CONTROL | PRINTER_ACCESS_USE)
#define PRINTER_EXECUTE (READ_CONTROL | PRINTER_ACCESS_USE)
// Comes to 0x000F0003, for a handle to the print server itself, which OpenPrinter gives when the
// printer name is NULL.
#define SERVER_ALL_ACCESS (0x000F0000 | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE)

// EnumPrinters flags.
#define PRINTER_ENUM_DEFAULT 0x00000001
// The enumeration flags are single bits and can be joined: local printers plus the user's
// connections is 0x2 | 0x4 = 0x6.
#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_CONNECTIONS 0x00000004
#define PRINTER_ENUM_NAME 0x00000008
#define PRINTER_ENUM_REMOTE 0x00000010
#define PRINTER_ENUM_SHARED 0x00000020
#define PRINTER_ENUM_NETWORK 0x00000040

// SetPrinter commands.
#define PRINTER_CONTROL_PAUSE 1
// Commands are plain numbers, one per call, and must not be ORed: PAUSE | RESUME is 1 | 2 = 3,
// which is PURGE and would throw away the queued jobs.
#define PRINTER_CONTROL_RESUME 2
#define PRINTER_CONTROL_PURGE 3
#define PRINTER_CONTROL_SET_STATUS 4

// Printer status bits.
#define PRINTER_STATUS_PAUSED 0x00000001
// Status is a set of bits, with 0 for a printer that has nothing to report. Test with &, not ==: a
// printer paused in the middle of a job can report 0x401, PAUSED and PRINTING together.
#define PRINTER_STATUS_ERROR 0x00000002
#define PRINTER_STATUS_PENDING_DELETION 0x00000004
#define PRINTER_STATUS_PAPER_JAM 0x00000008
#define PRINTER_STATUS_PAPER_OUT 0x00000010
// The values are not consecutive, so a reported status can hold bits that have no name in this
// list; keep unknown bits rather than treating them as an error.
#define PRINTER_STATUS_OFFLINE 0x00000080
#define PRINTER_STATUS_BUSY 0x00000200
#define PRINTER_STATUS_PRINTING 0x00000400

// Printer attributes.
#define PRINTER_ATTRIBUTE_QUEUED 0x00000001
// QUEUED and DIRECT describe opposite paths: a direct printer gets the data without spooling, a
// queued one starts after the last page has been spooled.
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004
#define PRINTER_ATTRIBUTE_SHARED 0x00000008
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010
#define PRINTER_ATTRIBUTE_HIDDEN 0x00000020
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ 0x00000080
#define PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS 0x00000100
#define PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST 0x00000200
#define PRINTER_ATTRIBUTE_WORK_OFFLINE 0x00000400
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800
#define PRINTER_ATTRIBUTE_RAW_ONLY 0x00001000
#define PRINTER_ATTRIBUTE_PUBLISHED 0x00002000

// Directory-service actions of PRINTER_INFO_7.
#define DSPRINT_PUBLISH 0x00000001
// An action for dwAction of the level 7 record. Publishing concerns the directory service only and
// is separate from sharing the printer.
#define DSPRINT_UPDATE 0x00000002
#define DSPRINT_UNPUBLISH 0x00000004
#define DSPRINT_REPUBLISH 0x00000008
// The top bit is reported along with an action while that action is still under way, for example
// 0x80000001 for a pending publish. Mask it off before comparing with the other values.
#define DSPRINT_PENDING 0x80000000

// Job commands of SetJob.
#define JOB_CONTROL_PAUSE 1
// Job commands are plain numbers like the printer commands, though the two lists differ after 2: 3
// cancels one job here and purges the whole queue in SetPrinter.
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
// DELETE is the command to use for removing a job; CANCEL is the older form of the same request.
#define JOB_CONTROL_DELETE 5
#define JOB_CONTROL_SENT_TO_PRINTER 6
#define JOB_CONTROL_LAST_PAGE_EJECTED 7
#define JOB_CONTROL_RETAIN 8
#define JOB_CONTROL_RELEASE 9

// Job status bits.
#define JOB_STATUS_PAUSED 0x00000001
#define JOB_STATUS_ERROR 0x00000002
#define JOB_STATUS_DELETING 0x00000004
#define JOB_STATUS_SPOOLING 0x00000008
#define JOB_STATUS_PRINTING 0x00000010
// Job bits are numbered apart from printer bits, so the two sets must not be mixed. Offline is
// 0x20 here but 0x80 for a printer, and 0x80 in a job status means printed. Paper out is 0x40 here
// but 0x10 for a printer.
#define JOB_STATUS_OFFLINE 0x00000020
#define JOB_STATUS_PAPEROUT 0x00000040
#define JOB_STATUS_PRINTED 0x00000080
#define JOB_STATUS_DELETED 0x00000100
#define JOB_STATUS_BLOCKED_DEVQ 0x00000200
#define JOB_STATUS_USER_INTERVENTION 0x00000400
#define JOB_STATUS_RESTART 0x00000800
#define JOB_STATUS_COMPLETE 0x00001000
#define JOB_STATUS_RETAINED 0x00002000

// Position given to SetJob when the place in the queue should stay as it is; real positions count
// from 1.
#define JOB_POSITION_UNSPECIFIED 0
#define NO_PRIORITY 0
// Usable priorities run from 1 to 99 and a higher number prints sooner. 0 lies outside the range,
// which is what lets NO_PRIORITY mean that none was given.
#define MAX_PRIORITY 99
#define MIN_PRIORITY 1
#define DEF_PRIORITY 1

// Port types of PORT_INFO_2.
#define PORT_TYPE_WRITE 0x0001
// Bits, not a choice of one: a port that can be both written and read reports 0x3.
#define PORT_TYPE_READ 0x0002
#define PORT_TYPE_REDIRECTED 0x0004
#define PORT_TYPE_NET_ATTACHED 0x0008

// Printer-data types and values of the spooler.
#define SPLREG_DEFAULT_SPOOL_DIRECTORY TEXT("DefaultSpoolDirectory")

// Optional argument of OpenPrinter. With a NULL pointer to it the handle gets default use access,
// which is too little for SetPrinter changes or DeletePrinter, so administrative callers pass this
// record and fill DesiredAccess.
typedef struct _PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  // Ends at byte 20; four bytes of tail padding bring the record to 24, a multiple of its 8-byte
  // pointer alignment.
  ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSW, *PPRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;
// Same size and offsets as the wide record, since pointers are 8 bytes whatever they point to. The
// records of the other A and W pairs match in the same way, so a cast between them compiles and
// the text is then silently misread.
typedef struct _PRINTER_DEFAULTSA {
  LPSTR pDatatype;
  LPDEVMODEA pDevMode;
  ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSA, *PPRINTER_DEFAULTSA, *LPPRINTER_DEFAULTSA;
// Fixes the binary layout at compile time. A changed member, packing option or pointer size stops
// the build here instead of shifting fields at run time.
static_assert(sizeof(PRINTER_DEFAULTSW) == 24 && offsetof(PRINTER_DEFAULTSW, pDevMode) == 8 &&
              offsetof(PRINTER_DEFAULTSW, DesiredAccess) == 16 && sizeof(PRINTER_DEFAULTSA) == 24);

// Level 1 record. The Level argument tells GetPrinter and EnumPrinters which record to write into
// an untyped byte buffer, so the number passed and the type the buffer is cast to have to agree.
typedef struct _PRINTER_INFO_1W {
  // Four bytes of padding follow, because the next member is a pointer and must start at a
  // multiple of 8.
  DWORD Flags;
  LPWSTR pDescription;
  LPWSTR pName;
  LPWSTR pComment;
} PRINTER_INFO_1W, *PPRINTER_INFO_1W, *LPPRINTER_INFO_1W;
typedef struct _PRINTER_INFO_1A {
  DWORD Flags;
  LPSTR pDescription;
  LPSTR pName;
  LPSTR pComment;
} PRINTER_INFO_1A, *PPRINTER_INFO_1A, *LPPRINTER_INFO_1A;
static_assert(sizeof(PRINTER_INFO_1W) == 32 && offsetof(PRINTER_INFO_1W, pDescription) == 8 &&
              offsetof(PRINTER_INFO_1W, pName) == 16 && offsetof(PRINTER_INFO_1W, pComment) == 24 &&
              sizeof(PRINTER_INFO_1A) == 32);

// Level 2 record, the full description of a queue. Thirteen pointers take 104 bytes and eight
// DWORDs take 32, so the 136 bytes have no padding. AddPrinter takes this record too.
typedef struct _PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  // In a record read back, this points into the same buffer as the record. It is lost when that
  // buffer is freed or reused, so copy the DEVMODE, including its driver-private part, to keep it
  // longer.
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  // An absent descriptor is NULL. To change other fields with SetPrinter after reading the record,
  // callers usually set this to NULL so that the security settings are left untouched.
  PVOID pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  // Minutes after midnight in UTC, not local time: 8:30 is 8 * 60 + 30 = 510. StartTime and
  // UntilTime bound the daily span in which the queue prints; equal values mean no limit.
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  // A count taken when the record was filled. Jobs come and go meanwhile, so it is no reliable
  // size for a later EnumJobs buffer.
  DWORD cJobs;
  DWORD AveragePPM;
} PRINTER_INFO_2W, *PPRINTER_INFO_2W, *LPPRINTER_INFO_2W;
typedef struct _PRINTER_INFO_2A {
  LPSTR pServerName;
  LPSTR pPrinterName;
  LPSTR pShareName;
  LPSTR pPortName;
  LPSTR pDriverName;
  LPSTR pComment;
  LPSTR pLocation;
  LPDEVMODEA pDevMode;
  LPSTR pSepFile;
  LPSTR pPrintProcessor;
  LPSTR pDatatype;
  LPSTR pParameters;
  PVOID pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
} PRINTER_INFO_2A, *PPRINTER_INFO_2A, *LPPRINTER_INFO_2A;
// Checks the offset of each member after the first in the wide record. For the ANSI record the
// size is enough, as its members have the same order and widths.
static_assert(sizeof(PRINTER_INFO_2W) == 136 && offsetof(PRINTER_INFO_2W, pPrinterName) == 8 &&
              offsetof(PRINTER_INFO_2W, pShareName) == 16 && offsetof(PRINTER_INFO_2W, pPortName) == 24 &&
              offsetof(PRINTER_INFO_2W, pDriverName) == 32 && offsetof(PRINTER_INFO_2W, pComment) == 40 &&
              offsetof(PRINTER_INFO_2W, pLocation) == 48 && offsetof(PRINTER_INFO_2W, pDevMode) == 56 &&
              offsetof(PRINTER_INFO_2W, pSepFile) == 64 && offsetof(PRINTER_INFO_2W, pPrintProcessor) == 72 &&
              offsetof(PRINTER_INFO_2W, pDatatype) == 80 && offsetof(PRINTER_INFO_2W, pParameters) == 88 &&
              offsetof(PRINTER_INFO_2W, pSecurityDescriptor) == 96 && offsetof(PRINTER_INFO_2W, Attributes) == 104 &&
              offsetof(PRINTER_INFO_2W, Priority) == 108 && offsetof(PRINTER_INFO_2W, DefaultPriority) == 112 &&
              offsetof(PRINTER_INFO_2W, StartTime) == 116 && offsetof(PRINTER_INFO_2W, UntilTime) == 120 &&
              offsetof(PRINTER_INFO_2W, Status) == 124 && offsetof(PRINTER_INFO_2W, cJobs) == 128 &&
              offsetof(PRINTER_INFO_2W, AveragePPM) == 132 && sizeof(PRINTER_INFO_2A) == 136);

// Level 5 record, a short form with name, port and attributes. Its members end at byte 28 and the
// size is rounded to 32, which is the step between entries when EnumPrinters returns several.
typedef struct _PRINTER_INFO_5W {
  LPWSTR pPrinterName;
  LPWSTR pPortName;
  DWORD Attributes;
  // Both timeouts are in milliseconds: 15000 is 15 seconds.
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
} PRINTER_INFO_5W, *PPRINTER_INFO_5W, *LPPRINTER_INFO_5W;
typedef struct _PRINTER_INFO_5A {
  LPSTR pPrinterName;
  LPSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
} PRINTER_INFO_5A, *PPRINTER_INFO_5A, *LPPRINTER_INFO_5A;
static_assert(sizeof(PRINTER_INFO_5W) == 32 && offsetof(PRINTER_INFO_5W, pPortName) == 8 &&
              offsetof(PRINTER_INFO_5W, Attributes) == 16 && offsetof(PRINTER_INFO_5W, DeviceNotSelectedTimeout) == 20 &&
              offsetof(PRINTER_INFO_5W, TransmissionRetryTimeout) == 24 && sizeof(PRINTER_INFO_5A) == 32);

// Level 7 record for directory publishing. SetPrinter reads the wanted action from dwAction, while
// GetPrinter returns the object's GUID as text along with the current state.
typedef struct _PRINTER_INFO_7W {
  LPWSTR pszObjectGUID;
  DWORD dwAction;
} PRINTER_INFO_7W, *PPRINTER_INFO_7W, *LPPRINTER_INFO_7W;
typedef struct _PRINTER_INFO_7A {
  LPSTR pszObjectGUID;
  DWORD dwAction;
} PRINTER_INFO_7A, *PPRINTER_INFO_7A, *LPPRINTER_INFO_7A;
static_assert(sizeof(PRINTER_INFO_7W) == 16 && offsetof(PRINTER_INFO_7W, dwAction) == 8 && sizeof(PRINTER_INFO_7A) == 16);

// Level 8 record, holding the default DEVMODE shared by all users of the printer. Changing it
// needs administer access.
typedef struct _PRINTER_INFO_8W {
  LPDEVMODEW pDevMode;
} PRINTER_INFO_8W, *PPRINTER_INFO_8W, *LPPRINTER_INFO_8W;
typedef struct _PRINTER_INFO_8A {
  LPDEVMODEA pDevMode;
} PRINTER_INFO_8A, *PPRINTER_INFO_8A, *LPPRINTER_INFO_8A;
// Level 9 record, holding the current user's own default DEVMODE. It is laid out exactly like
// level 8, so only the Level argument decides whether one user or everybody is affected.
typedef struct _PRINTER_INFO_9W {
  LPDEVMODEW pDevMode;
} PRINTER_INFO_9W, *PPRINTER_INFO_9W, *LPPRINTER_INFO_9W;
typedef struct _PRINTER_INFO_9A {
  LPDEVMODEA pDevMode;
} PRINTER_INFO_9A, *PPRINTER_INFO_9A, *LPPRINTER_INFO_9A;
static_assert(sizeof(PRINTER_INFO_8W) == 8 && sizeof(PRINTER_INFO_9W) == 8);

typedef struct _DRIVER_INFO_1W {
  LPWSTR pName;
} DRIVER_INFO_1W, *PDRIVER_INFO_1W, *LPDRIVER_INFO_1W;
typedef struct _DRIVER_INFO_1A {
  LPSTR pName;
} DRIVER_INFO_1A, *PDRIVER_INFO_1A, *LPDRIVER_INFO_1A;
// Level 2 driver record: a DWORD, four bytes of padding and five pointers make 8 + 40 = 48 bytes.
typedef struct _DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  // Name of the platform the driver is built for, such as "Windows x64". One driver name can be
  // installed for several environments, so name and environment belong together.
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
} DRIVER_INFO_2W, *PDRIVER_INFO_2W, *LPDRIVER_INFO_2W;
typedef struct _DRIVER_INFO_2A {
  DWORD cVersion;
  LPSTR pName;
  LPSTR pEnvironment;
  LPSTR pDriverPath;
  LPSTR pDataFile;
  LPSTR pConfigFile;
} DRIVER_INFO_2A, *PDRIVER_INFO_2A, *LPDRIVER_INFO_2A;
// Level 3 driver record. Its first 48 bytes are the level 2 record and four pointers follow, 48 +
// 32 = 80, so code that needs just the level 2 fields can read them from either one.
typedef struct _DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles; // multi-string: names ended by NUL, the list by a second NUL
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
} DRIVER_INFO_3W, *PDRIVER_INFO_3W, *LPDRIVER_INFO_3W;
typedef struct _DRIVER_INFO_3A {
  DWORD cVersion;
  LPSTR pName;
  LPSTR pEnvironment;
  LPSTR pDriverPath;
  LPSTR pDataFile;
  LPSTR pConfigFile;
  LPSTR pHelpFile;
  // Doubly terminated as in the wide record: "a.dll" and "b.dll" take 6 + 6 + 1 = 13 characters,
  // which is 13 bytes here and 26 in wide text. A plain string copy would stop after the first
  // name.
  LPSTR pDependentFiles;
  LPSTR pMonitorName;
  LPSTR pDefaultDataType;
} DRIVER_INFO_3A, *PDRIVER_INFO_3A, *LPDRIVER_INFO_3A;
static_assert(sizeof(DRIVER_INFO_1W) == 8 && sizeof(DRIVER_INFO_2W) == 48 && offsetof(DRIVER_INFO_2W, pName) == 8 &&
              offsetof(DRIVER_INFO_2W, pEnvironment) == 16 && offsetof(DRIVER_INFO_2W, pDriverPath) == 24 &&
              offsetof(DRIVER_INFO_2W, pDataFile) == 32 && offsetof(DRIVER_INFO_2W, pConfigFile) == 40);
// The help file pointer at 48 is where the level 2 record ends, so this also guards the shared
// beginning of the two levels.
static_assert(sizeof(DRIVER_INFO_3W) == 80 && offsetof(DRIVER_INFO_3W, pHelpFile) == 48 &&
              offsetof(DRIVER_INFO_3W, pDependentFiles) == 56 && offsetof(DRIVER_INFO_3W, pMonitorName) == 64 &&
              offsetof(DRIVER_INFO_3W, pDefaultDataType) == 72 && sizeof(DRIVER_INFO_3A) == 80 &&
              sizeof(DRIVER_INFO_2A) == 48);

// Level 1 job record: 8 bytes for the padded id, six pointers up to 56, five DWORDs up to 76 and a
// 16-byte SYSTEMTIME up to 92, rounded to 96.
typedef struct _JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  // Status text that takes precedence over the Status bits when it is present. It is often NULL,
  // so check it before printing and fall back to the bits.
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  // Submission time in UTC; convert it before showing it as local time. SYSTEMTIME is made of
  // WORDs and needs only 2-byte alignment, so it can start at byte 76.
  SYSTEMTIME Submitted;
} JOB_INFO_1W, *PJOB_INFO_1W, *LPJOB_INFO_1W;
typedef struct _JOB_INFO_1A {
  DWORD JobId;
  LPSTR pPrinterName;
  LPSTR pMachineName;
  LPSTR pUserName;
  LPSTR pDocument;
  LPSTR pDatatype;
  LPSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
} JOB_INFO_1A, *PJOB_INFO_1A, *LPJOB_INFO_1A;
static_assert(sizeof(JOB_INFO_1W) == 96 && offsetof(JOB_INFO_1W, pPrinterName) == 8 &&
              offsetof(JOB_INFO_1W, pMachineName) == 16 && offsetof(JOB_INFO_1W, pUserName) == 24 &&
              offsetof(JOB_INFO_1W, pDocument) == 32 && offsetof(JOB_INFO_1W, pDatatype) == 40 &&
              offsetof(JOB_INFO_1W, pStatus) == 48 && offsetof(JOB_INFO_1W, Status) == 56 &&
              offsetof(JOB_INFO_1W, Priority) == 60 && offsetof(JOB_INFO_1W, Position) == 64 &&
              offsetof(JOB_INFO_1W, TotalPages) == 68 && offsetof(JOB_INFO_1W, PagesPrinted) == 72 &&
              offsetof(JOB_INFO_1W, Submitted) == 76 && sizeof(JOB_INFO_1A) == 96);

// Level 2 job record. It agrees with level 1 only through pDocument at byte 32; byte 40 is
// pNotifyName here but pDatatype there. It cannot be read through a level 1 pointer.
typedef struct _JOB_INFO_2W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pNotifyName;
  LPWSTR pDatatype;
  LPWSTR pPrintProcessor;
  LPWSTR pParameters;
  LPWSTR pDriverName;
  LPDEVMODEW pDevMode;
  LPWSTR pStatus;
  PVOID pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  // Size of the job in bytes, in a DWORD, so it cannot express 4 GiB or more.
  DWORD Size;
  SYSTEMTIME Submitted;
  // Elapsed time in milliseconds since the job began printing, not a time of day; Submitted holds
  // that.
  DWORD Time;
  // Stands after Time, away from TotalPages, unlike in level 1. It ends at byte 156 and four bytes
  // of padding complete the 160.
  DWORD PagesPrinted;
} JOB_INFO_2W, *PJOB_INFO_2W, *LPJOB_INFO_2W;
typedef struct _JOB_INFO_2A {
  DWORD JobId;
  LPSTR pPrinterName;
  LPSTR pMachineName;
  LPSTR pUserName;
  LPSTR pDocument;
  LPSTR pNotifyName;
  LPSTR pDatatype;
  LPSTR pPrintProcessor;
  LPSTR pParameters;
  LPSTR pDriverName;
  LPDEVMODEA pDevMode;
  LPSTR pStatus;
  PVOID pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  DWORD Size;
  SYSTEMTIME Submitted;
  DWORD Time;
  DWORD PagesPrinted;
} JOB_INFO_2A, *PJOB_INFO_2A, *LPJOB_INFO_2A;
static_assert(sizeof(JOB_INFO_2W) == 160 && offsetof(JOB_INFO_2W, pNotifyName) == 40 &&
              offsetof(JOB_INFO_2W, pDatatype) == 48 && offsetof(JOB_INFO_2W, pPrintProcessor) == 56 &&
              offsetof(JOB_INFO_2W, pParameters) == 64 && offsetof(JOB_INFO_2W, pDriverName) == 72 &&
              offsetof(JOB_INFO_2W, pDevMode) == 80 && offsetof(JOB_INFO_2W, pStatus) == 88 &&
              offsetof(JOB_INFO_2W, pSecurityDescriptor) == 96 && offsetof(JOB_INFO_2W, Status) == 104 &&
              offsetof(JOB_INFO_2W, Priority) == 108 && offsetof(JOB_INFO_2W, Position) == 112 &&
              offsetof(JOB_INFO_2W, StartTime) == 116 && offsetof(JOB_INFO_2W, UntilTime) == 120 &&
              offsetof(JOB_INFO_2W, TotalPages) == 124 && offsetof(JOB_INFO_2W, Size) == 128 &&
              offsetof(JOB_INFO_2W, Submitted) == 132 && offsetof(JOB_INFO_2W, Time) == 148 &&
              offsetof(JOB_INFO_2W, PagesPrinted) == 152 && sizeof(JOB_INFO_2A) == 160);

// Document description for StartDocPrinter, which takes it at level 1. It is input only, and the
// caller keeps ownership of the strings.
typedef struct _DOC_INFO_1W {
  LPWSTR pDocName;
  // NULL for normal printing through the printer's port; a name sends the output to that file.
  LPWSTR pOutputFile;
  // Says how the bytes given to WritePrinter are to be understood. "RAW" passes them to the device
  // as they are; with NULL the printer's default type applies.
  LPWSTR pDatatype;
} DOC_INFO_1W, *PDOC_INFO_1W, *LPDOC_INFO_1W;
typedef struct _DOC_INFO_1A {
  LPSTR pDocName;
  LPSTR pOutputFile;
  LPSTR pDatatype;
} DOC_INFO_1A, *PDOC_INFO_1A, *LPDOC_INFO_1A;
static_assert(sizeof(DOC_INFO_1W) == 24 && offsetof(DOC_INFO_1W, pOutputFile) == 8 &&
              offsetof(DOC_INFO_1W, pDatatype) == 16);

typedef struct _PORT_INFO_1W {
  LPWSTR pName;
} PORT_INFO_1W, *PPORT_INFO_1W, *LPPORT_INFO_1W;
// Level 2 port record. Three pointers and two DWORDs make exactly 32 bytes, so it has no padding;
// level 1 holds only the name.
typedef struct _PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  // A combination of the PORT_TYPE_ bits.
  DWORD fPortType;
  DWORD Reserved;
} PORT_INFO_2W, *PPORT_INFO_2W, *LPPORT_INFO_2W;
static_assert(sizeof(PORT_INFO_1W) == 8 && sizeof(PORT_INFO_2W) == 32 && offsetof(PORT_INFO_2W, pMonitorName) == 8 &&
              offsetof(PORT_INFO_2W, pDescription) == 16 && offsetof(PORT_INFO_2W, fPortType) == 24 &&
              offsetof(PORT_INFO_2W, Reserved) == 28);

typedef struct _PRINTPROCESSOR_INFO_1W {
  LPWSTR pName;
} PRINTPROCESSOR_INFO_1W, *PPRINTPROCESSOR_INFO_1W, *LPPRINTPROCESSOR_INFO_1W;
static_assert(sizeof(PRINTPROCESSOR_INFO_1W) == 8);

// Level 2 port monitor record, naming the monitor, the environment it runs in and its DLL.
typedef struct _MONITOR_INFO_2W {
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDLLName;
} MONITOR_INFO_2W, *PMONITOR_INFO_2W, *LPMONITOR_INFO_2W;
static_assert(sizeof(MONITOR_INFO_2W) == 24 && offsetof(MONITOR_INFO_2W, pDLLName) == 16);

#ifdef __cplusplus
extern "C" {
#endif

// Puts a handle in *phPrinter for the calls below, to be released with ClosePrinter. The result is
// a BOOL, so test that and not the handle. The rights asked for in pDefault are fixed for the life
// of the handle.
WINBASEAPI BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
WINBASEAPI BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault);
WINBASEAPI BOOL WINAPI ClosePrinter(HANDLE hPrinter);
// Usually called twice. The first call with cbBuf 0 fails with ERROR_INSUFFICIENT_BUFFER and
// stores the byte count in *pcbNeeded; the second passes a buffer of that size. The count covers
// strings and DEVMODE as well as the record, so sizeof of the record is not enough.
WINBASEAPI BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
WINBASEAPI BOOL WINAPI GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Does one of two things. With Command 0 the record of the given Level is applied; with a
// PRINTER_CONTROL_ command, Level is 0 and the command is carried out on the queue.
WINBASEAPI BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
WINBASEAPI BOOL WINAPI SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
// Returns an array of records at the start of the buffer, with their strings behind it. Step by
// the size of the record, not by *pcbNeeded divided by *pcReturned. Printers added between the
// sizing call and the real one can make the buffer too small again, so be ready to repeat.
WINBASEAPI BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                     LPDWORD pcbNeeded, LPDWORD pcReturned);
WINBASEAPI BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                     LPDWORD pcbNeeded, LPDWORD pcReturned);
// The driver has to be installed before AddPrinterW can create a printer whose pDriverName names
// it.
WINBASEAPI BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo);
// Returns an open handle, not a BOOL, and NULL on failure, so do not compare with
// INVALID_HANDLE_VALUE. Close the handle with ClosePrinter; the printer stays.
WINBASEAPI HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter);
// Marks the printer for deletion; it disappears once its remaining jobs are done and its handles
// are closed. The handle passed in still needs ClosePrinter.
WINBASEAPI BOOL WINAPI DeletePrinter(HANDLE hPrinter);
// NULL for pEnvironment means the caller's own environment. Sizing works as in GetPrinterW.
WINBASEAPI BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                         DWORD cbBuf, LPDWORD pcbNeeded);
WINBASEAPI BOOL WINAPI GetPrinterDriverA(HANDLE hPrinter, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                         DWORD cbBuf, LPDWORD pcbNeeded);
// Writes the path itself to the buffer, not a record with a pointer to it. cbBuf and *pcbNeeded
// are bytes, so in this wide form a path of 20 characters needs 21 * 2 = 42.
WINBASEAPI BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level,
                                                  LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded);
WINBASEAPI BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                                  LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded);
WINBASEAPI BOOL WINAPI EnumPrintProcessorsW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level,
                                            LPBYTE pPrintProcessorInfo, DWORD cbBuf, LPDWORD pcbNeeded,
                                            LPDWORD pcReturned);
// The printer-data calls return an error code, where 0 is success, so treating the result as a
// BOOL inverts it. A buffer that is too small gives ERROR_MORE_DATA, unlike the
// ERROR_INSUFFICIENT_BUFFER of GetPrinterW.
WINBASEAPI DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData,
                                        DWORD nSize, LPDWORD pcbNeeded);
WINBASEAPI DWORD WINAPI GetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, LPDWORD pType, LPBYTE pData,
                                        DWORD nSize, LPDWORD pcbNeeded);
// cbData is in bytes and, for string types, includes the terminator: "abc" as wide text is 8.
WINBASEAPI DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);
// Adds a key name, so values can be kept in separate groups; the forms without Ex work on the
// printer's driver data.
WINBASEAPI DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType,
                                          LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded);
WINBASEAPI DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type,
                                          LPBYTE pData, DWORD cbData);
WINBASEAPI BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                                  LPDWORD pcReturned);
// With fMode 0 it returns the bytes needed for a full DEVMODE. Allocate that amount and not
// sizeof(DEVMODEW), since drivers append private data. Negative results are errors, so check the
// sign before using the value as a size.
WINBASEAPI LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                           PDEVMODEW pDevModeOutput, PDEVMODEW pDevModeInput, DWORD fMode);
// Returns the new job's id, or 0 on failure. The order is StartDocPrinter, then StartPagePrinter,
// WritePrinter and EndPagePrinter for each page, then EndDocPrinter.
WINBASEAPI DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
WINBASEAPI DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
WINBASEAPI BOOL WINAPI StartPagePrinter(HANDLE hPrinter);
// cbBuf counts bytes, and *pcWritten tells how many were taken. Compare the two, since a success
// result alone does not show that the whole buffer went out.
WINBASEAPI BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
WINBASEAPI BOOL WINAPI EndPagePrinter(HANDLE hPrinter);
// Ends the document begun by StartDocPrinter and lets the spooler finish the job. The handle stays
// open and can start another document.
WINBASEAPI BOOL WINAPI EndDocPrinter(HANDLE hPrinter);
// Drops the current document instead of finishing it, for use when writing has failed halfway.
WINBASEAPI BOOL WINAPI AbortPrinter(HANDLE hPrinter);
// Sized by a first call like GetPrinterW. The job may finish between the two calls, so the second
// can fail although the first found it.
WINBASEAPI BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                               LPDWORD pcbNeeded);
WINBASEAPI BOOL WINAPI GetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                               LPDWORD pcbNeeded);
// To send just a command, pass Level 0 and NULL for pJob. With a record, its changeable fields are
// applied and read-only ones such as the page counts are ignored.
WINBASEAPI BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);
// FirstJob is a position in the queue counted from 0, not a job id, and NoJobs limits how many
// follow it. An empty queue succeeds with *pcReturned equal to 0, so success does not mean there
// is a first record.
WINBASEAPI BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob,
                                 DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
WINBASEAPI BOOL WINAPI EnumJobsA(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob,
                                 DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);

// Spooler impersonation, exported by "spoolss.dll" (found with GetProcAddress).
WINBASEAPI HANDLE WINAPI RevertToPrinterSelf(void);
// Takes the token that RevertToPrinterSelf returned and resumes acting as the client. Pair the two
// on the same thread, also on error paths, or the rest of the request runs under the spooler's own
// identity.
WINBASEAPI BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken);

#ifdef __cplusplus
}
#endif
