// Recording rendering plug-in of the PostScript driver host's tests: its
// configuration, what it saw of the host, and its exports.
#pragma once
#include "winapi.h"
#include "printoem.h"

constexpr DWORD kTestRenderSignature = 0x54534554;  // the UI test plug-in's section signature
constexpr DWORD kTestRenderSectionSize = 64;

struct TestPsRenderConfig {
  BOOL v1Only = FALSE;     // answers IPrintOemPS only
  BOOL hookAll = TRUE;     // hooks the 27 entries, each passing on to the core
  // WritePrinter: 0 not implemented, 1 writes to the spooler itself
  // (S_OK), 2 takes the host's question but fails every write.
  int writeMode = 0;
  BOOL reportZero = FALSE;  // WritePrinter reports 0 bytes written
  DWORD failCommand = 0;    // this injection point answers S_FALSE
  char beginStream[128] = {};  // written at the stream start
  char endStream[128] = {};  // written at the stream end
  HRESULT classRefusal = S_OK;     // DllGetClassObject answers this failure
  HRESULT instanceRefusal = S_OK;  // CreateInstance answers this failure
};

struct TestPsRenderSeen {
  DEVOBJ atEnable;         // the device object at EnablePDEV
  ULONG coreCount;         // the function indexes of the core's table at EnablePDEV
  ULONG coreIndexes[64];
  PDEVOBJ resetOld, resetNew;
  DWORD dialect;           // predefined setting 2 at the stream start
  char pageSize[32];       // the PageSize option at the stream start
  DWORD smallNeeded;       // needed size answered to a 1-byte buffer
  HRESULT smallResult;
};

typedef void (*TestPsRenderSinkFn)(void (*sink)(const char *line));
typedef void (*TestPsRenderConfigureFn)(const TestPsRenderConfig *cfg);
typedef const TestPsRenderSeen *(*TestPsRenderSeenFn)();
