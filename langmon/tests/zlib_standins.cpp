// Stand-ins for "qxzlib.dll" in the monitor's tests. Built as two modules:
// QXLMON_ZLIB_PARTIAL exports no deflate (an incomplete library); the other
// exports all three entries but every deflate fails.
#include "winapi.h"
#include "qx_system.h"

QX_EXPORT INT deflateInit_(void *, INT, const char *, INT) { return 0; }
QX_EXPORT INT deflateEnd(void *) { return 0; }
#ifndef QXLMON_ZLIB_PARTIAL
QX_EXPORT INT deflate(void *, INT) { return -2; }
#endif
