// INTERIM: start-up without the main dialog (see setup_app.h): finds
// setup.ini, chooses the language, loads its library and checks Windows.
#include "setup_app.h"

BOOL CSetupApp::InitInstance() {
  if (!m_config.LocateIni()) return FALSE;
  m_config.ChooseLanguage(TEXT(""));
  m_hLanguage = LoadLanguageLibrary(m_config.m_strLanguage);
  m_config.CheckOs();
  if (m_hLanguage) FreeLibrary(m_hLanguage);
  return FALSE;
}
