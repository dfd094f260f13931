// The command record of the fixture programs: one line appended to
// "CommandLog.txt" at the top of the machine root (QX_MACHINE_ROOT) holding,
// separated by tabs, the program's Windows path, its command line (the
// arguments as started, joined by blanks after the program name, which is
// empty when the caller gave only an application name and a line beginning
// with a blank) and its working folder as a Windows path.
#pragma once

// FALSE when the record could not be written.
bool AppendCommandRecord(int argc, char **argv);
