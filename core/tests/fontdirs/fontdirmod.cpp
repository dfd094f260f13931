// A module of resources only, carrying one font directory fixture.
#include "winapi.h"
#include "qx_system.h"

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
