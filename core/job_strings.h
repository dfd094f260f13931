// Job strings for the PJL job header (document name, port, host and adapter
// address) and the port and host queries behind them.
#pragma once
#include "library.h"

namespace qxpt {

constexpr int kJobStringBytes = 512;

// Control characters other than TAB, and the double quote, become blanks.
void CleanJobStringWide(LPWSTR text);
// Text in the ANSI code page: a double quote becomes a blank; a NUL, a control
// character other than TAB or a lead byte without its trail byte ends it.
// Returns the length kept (the text is terminated there when it is shorter).
int CleanJobStringMbcs(char *text, int length);
// Rewrites text in place as a quoted PJL value: backslashes doubled, double
// quotes and control characters blanks; at most 511 bytes (and capacity - 1),
// terminated. Returns the length.
int EscapeJobStringMbcs(char *text, int length, int capacity);
int EscapeJobStringUtf8(char *text, int length, int capacity);
// The text's first 64 characters in the form the model's job header takes:
// ANSI code page for Japanese models, else UTF-8, escaped; out holds 512
// bytes. Returns the length.
int EncodeJobString(LPCWSTR text, char *out, LPCWSTR modelName);

// 0 for a port named COM, LPT or USB (at its first C, L or U), else 1.
int IsNetworkPort(LPCWSTR portName);
// The host's first IPv4 address (dotted) when the caller's WinSock start-up
// gave version 1.1; WinSock is cleaned up in every case. 1 or 0.
int GetLocalHostAddress(char *out, int cch, const WSADATA *startup);
// The 12 lower-case hex digits of the last NetBIOS adapter that answers; 1
// when one answered, else 0 (out untouched).
int GetAdapterMacAddress(char *out);

} // namespace qxpt
