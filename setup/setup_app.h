// The installer's application object: start-up, the command line, the
// single-instance check and the modal run of the main dialog.
#pragma once
#include "setup_config.h"

// The value the main dialog writes into its window's user data; a second
// instance looks for it among the top-level windows.
constexpr LONG_PTR kSetupWindowMarker = 0x51584C46;  // "QXLF"
// The named mutex that keeps a second instance from starting.
#define SETUP_INSTANCE_MUTEX TEXT("QELFEInst")

class CSetupCommandLineInfo : public CCommandLineInfo {
public:
  INT m_nModelArg = 0;
  INT m_nPanelArg = 2;
  INT m_nStartArg = 0;
  CString m_strLanguageArg;
  void ParseParam(LPCWSTR param, BOOL flag, BOOL last) override;
};

// Every top-level window carrying the marker comes to the front, shown
// normally; always TRUE (go on enumerating).
BOOL CALLBACK FindFirstInstance(HWND window, LPARAM);

class CSetupApp : public CWinApp {
public:
  ~CSetupApp() override;
  CSetupConfig m_config;
  HINSTANCE m_hLanguage = nullptr;
  // The result of the main dialog's modal run (-1 when it did not run).
  INT_PTR m_nDialogResult = -1;
  BOOL InitInstance() override;
  // The program's exit code: 0 when the main dialog ran and ended by its
  // own choice, 1 when the installer stopped before (no or a broken
  // setup.ini, an unsupported system, another instance) or the dialog was
  // cancelled.
  INT ExitInstance() override;

  // How long a restarted instance waits for the one before it to end.
  static constexpr DWORD kRestartWaitMs = 10000, kRestartPollMs = 50;

private:
  // Held until the process ends (closed with the application object).
  HANDLE m_hMutex = nullptr;
  BOOL m_bOwnsMutex = FALSE;
  // TRUE when this run may go on as the single instance.
  BOOL ClaimSingleInstance(INT startArg);
};
