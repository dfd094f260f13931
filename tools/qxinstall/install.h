// Installer of the package into a machine root: places the built
// deliverables, data files and outside stand-ins under their Windows names,
// binds qxzlib.dll to the system's zlib, registers the language monitor and
// the driver of every fixture model, and adds one printer per model with a
// file port. What is not built yet is skipped with a line saying so.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qxinstall {

// Where a row's file comes from.
enum class From {
  Library, // <build>/lib/<name>.so
  Program, // <build>/bin/<name>
};

struct FileRow {
  From from;
  const char *built;          // target name
  const char16_t *windowsPath; // where the system looks for it
};

// The tables; later deliverables add their rows here.
extern const std::vector<FileRow> kFiles;
// PostScript models: printers of the platform's PostScript driver host with
// the plug-in INI and PPD as their data.
struct PsModel {
  const char16_t *name;
  const char16_t *pluginIni;
  const char16_t *ppd;
};
extern const std::vector<PsModel> kPsModels;
// Extensions of the data/ files copied into the driver folder.
extern const std::vector<std::string> kDataExtensions;
extern const char16_t kDriverFolder[];
extern const char16_t kMonitorName[];
extern const char16_t kMonitorFile[];
// The file of the root that the printer of a model prints into.
std::u16string PrinterOutputFile(const std::u16string &model);

struct Options {
  std::string root;   // machine root (made when missing)
  std::string build;  // build folder (lib/, bin/)
  std::string source; // source folder (data/)
};

// The models of the installed driver's QXPT.DAT, in file order.
std::vector<std::u16string> InstalledModels();
// The installer's printer step: adds the printer `name` of the registered
// driver `driver` on the file port `port` (made here, printing into
// PrinterOutputFile(name)), or updates it when it exists; one line of what
// was done goes to out. FALSE on failure.
bool AddFilePrinter(const std::u16string &name, const std::u16string &driver, const std::u16string &port,
                    std::string &out);

// "error N: the system's text for it".
std::string ErrorText(uint32_t error);

// Runs the installation, printing one line per step to out; returns the
// number of failures (skips are not failures).
int Install(const Options &options, std::string &out);

} // namespace qxinstall
