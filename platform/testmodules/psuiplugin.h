// Recording user-interface plug-in of the PostScript driver host's tests:
// its configuration, what it keeps of the host's calls, and its exports.
#pragma once
#include "winapi.h"
#include "printoem.h"

constexpr DWORD kTestPluginSignature = 0x54534554;  // "TEST"
constexpr DWORD kTestSectionSize = 64;

struct TestPsUiConfig {
  BOOL v1Only = FALSE;            // answers IPrintOemUI only
  BOOL answerFilter = FALSE;      // answers DOCUMENTEVENT_QUERYFILTER
  UINT filterCount = 0;
  DWORD filter[8] = {};
  LONG callbackAnswer = CPSUICB_ACTION_NONE;
  UINT oemItems = 1;              // items the plug-in adds to each sheet
  int failEvent = 0;              // a document event answered with failure
  HRESULT classRefusal = S_OK;    // DllGetClassObject answers this failure
  HRESULT instanceRefusal = S_OK; // CreateInstance answers this failure
};

// What the plug-in saw of the host, for checks from inside a sheet.
struct TestPsUiSeen {
  IPrintOemDriverUI *helper;
  OEMCUIPPARAM cuip;   // of the last CommonUIProp with items
  OEMUIPSPARAM psp;    // of the last sheet INIT
  POEMCUIPPARAM liveCuip;
  HANDLE heapAtSheet;
};

typedef void (*TestPsUiSinkFn)(void (*sink)(const char *line));
typedef void (*TestPsUiConfigureFn)(const TestPsUiConfig *cfg);
typedef const TestPsUiSeen *(*TestPsUiSeenFn)();
