// Shared state of the class library's window code.
#pragma once
#include "afxwin.h"

namespace plat::mfc {
// The object the next window created on this thread is attached to (by the
// class library's window or dialog procedure, on the window's first message).
CWnd *&Creating();
// Attaches the pending object to h and routes h's messages through it;
// answers the object (null when none was pending).
CWnd *AttachCreating(HWND h);
} // namespace plat::mfc
