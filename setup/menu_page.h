// INTERIM: an empty menu page (template 134 with its background) until the
// issue "Installer: the menu page and its commands, end to end from launch
// to an installed printer" builds the real one.
#pragma once
#include "page_dlg.h"
#include "setup_resource.h"

class CMenuPage : public CPageDlg {
public:
  UINT GetTemplateId() const override { return IDD_MENU_PAGE; }
};
