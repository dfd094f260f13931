// Stands for a program that the installer starts (itself restarted, a tool
// on the medium, the document viewer "Bin\demo32.exe"): records its command
// line and working folder (record.h) and ends with exit code 0.
#include "record.h"

int main(int argc, char **argv) { return AppendCommandRecord(argc, argv) ? 0 : 3; }
