// Stands for the system's "rundll32.exe": records its command line (record.h)
// and, for the shell's Add Printer shortcut ("shell32.dll,SHHelpShortcuts_RunDLL
// AddPrinter"), does what a user finishing the Add Printer wizard does: adds a
// printer of the first installed model on a new file port, with the machine
// installer's own printer step, as the administrator the wizard asks for.
// Exit code 0, or 1 when the printer could not be added.
#include "install.h"
#include "platform_control.h"
#include "record.h"
#include <string>

int main(int argc, char **argv) {
  AppendCommandRecord(argc, argv);
  if (argc != 3 || std::string(argv[1]) != "shell32.dll,SHHelpShortcuts_RunDLL" || std::string(argv[2]) != "AddPrinter")
    return 0;
  std::vector<std::u16string> models = qxinstall::InstalledModels();
  if (models.empty()) return 1;
  PlatIdentity id;
  PlatGetIdentity(&id);
  id.isAdministrator = TRUE;
  PlatSetIdentity(&id);
  std::string out;
  const std::u16string name = models.front() + u" (Copy 1)";
  return qxinstall::AddFilePrinter(name, models.front(), u"QXWIZARD1:", out) ? 0 : 1;
}
