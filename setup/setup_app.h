// INTERIM: the application object until the installer's start-up and main
// dialog are built (the issue "Installer: start-up and command line, the
// main dialog and page switching ..." replaces this file).
#pragma once
#include "setup_config.h"

class CSetupApp : public CWinApp {
public:
  CSetupConfig m_config;
  HINSTANCE m_hLanguage = nullptr;
  BOOL InitInstance() override;
};
