// What the installer places, and where the system looks for it.
#include "install.h"

namespace qxinstall {

const char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
const char16_t kMonitorName[] = u"QX Language Monitor";
const char16_t kMonitorFile[] = u"qxlmon64.dll";

std::u16string PrinterOutputFile(const std::u16string &model) { return u"C:\\PrinterOutput\\" + model + u".prn"; }

#define DRV u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\"
#define SYS u"C:\\Windows\\System32\\"

const std::vector<FileRow> kFiles = {
    // The PCL driver: graphics driver, user interface and font data.
    {From::Library, "QXPT_UM", DRV u"QXPT_UM.DLL"},
    {From::Library, "QXPT_UI", DRV u"QXPT_UI.DLL"},
    {From::Library, "QXPT_F00", DRV u"QXPT_F00.DLL"},
    // Halftone resources named by the model data (InitDataFile1).
    {From::Library, "QXHTONE", DRV u"QXHTONE.DLL"},
    // Job information: by the capability file's name, and by the fixed name
    // the language monitor loads from the driver folder.
    {From::Library, "yrjobinf", DRV u"YRJOBINF.DLL"},
    {From::Library, "yrjobinf", DRV u"qxjobinf.dll"},
    // Language monitor, in the system folder as monitors are.
    {From::Library, "qxlmon64", SYS u"qxlmon64.dll"},
    // The platform's PostScript driver host (user-interface and graphics
    // modules) that the PostScript plug-ins run in.
    {From::Library, "pshostui", DRV u"PSHOSTUI.DLL"},
    {From::Library, "pshostgr", DRV u"PSHOSTGR.DLL"},
    // Encryption library and the PostScript plug-ins.
    {From::Library, "qxsecdat", DRV u"QXSECDAT.DLL"},
    // Outside stand-in: the resource library of the encryption library's dialogs.
    {From::Library, "qxsecres", DRV u"qxsecres.dll"},
    {From::Library, "Qxu_u027", DRV u"QXU_U027.DLL"},
    {From::Library, "Qxu_p027", DRV u"QXU_P027.DLL"},
    // Outside stand-ins named by the capability file: the smart-card library
    // and the support page's library.
    {From::Library, "qxcard", DRV u"QXCARD.DLL"},
    {From::Library, "qxaskres", DRV u"QXASKRES.DLL"},
    // USB option auto-configuration and device access, loaded by fixed name
    // from the system folder.
    {From::Library, "Qxusbext", SYS u"QXUSBEXT.DLL"},
    {From::Library, "QXEXTUAC", SYS u"QXEXTUAC.DLL"},
    // Outside stand-ins: the driver's language resource modules.
    {From::Library, "QXPTSENU", DRV u"QXPTSENU.DLL"},
    {From::Library, "QXPTSDEU", DRV u"QXPTSDEU.DLL"},
    {From::Library, "QXPTSLG", DRV u"QXPTSLG.DLL"},
    {From::Library, "QXPTRENU", DRV u"QXPTRENU.DLL"},
    // Outside stand-ins loaded from the driver folder by the job-information
    // library and the language monitor.
    {From::Library, "qxlogext", DRV u"qxlogext.dll"},
    {From::Library, "qxgetip", DRV u"qxgetip.dll"},
    {From::Library, "qxidcrypt", DRV u"qxidcrypt.dll"},
    {From::Library, "qecptdat", DRV u"qecptdat.dll"},
    // Outside stand-in: the image-processing library, beside the renderer.
    {From::Library, "QXPTLSCU", DRV u"QXPTLSCU.DLL"},
    // Outside stand-in: the colour library of raster mode, beside the renderer.
    {From::Library, "QELCOLOR", DRV u"QELCOLOR.DLL"},
    // Outside stand-ins named by the capability file: watermark protection
    // and print-controller authentication.
    {From::Library, "qxjiwmk", DRV u"QXJIWMK.DLL"},
    {From::Library, "qxuauth", DRV u"QXUAUTH.DLL"},
    // Outside stand-in: the network extension library, loaded by fixed name
    // from the system folder.
    {From::Library, "qxnetext", SYS u"QXNETEXT.DLL"},
    // Outside stand-in: the helper program named by the capability file
    // that hands the application name to the rendering side.
    {From::Program, "qxappinf", DRV u"QXAPPINF.EXE"},
    // The installer front end.
    {From::Program, "setup", u"C:\\QXSetup\\SETUP.EXE"},
    // Outside stand-ins: the installer's language libraries, and the English
    // one again beside the program, where its fade-in pictures fall back to.
    {From::Library, "setupENU", u"C:\\QXSetup\\Bin\\setupENU.dll"},
    {From::Library, "setupDEU", u"C:\\QXSetup\\Bin\\setupDEU.dll"},
    {From::Library, "setupENU", u"C:\\QXSetup\\setupENU.dll"},
    // Outside stand-ins of the installer's commands: the system's rundll32
    // (its Add Printer shortcut adds a printer), the medium's document viewer
    // and colour tool (both record how they were started).
    {From::Program, "qxrundll32", u"C:\\Windows\\System32\\rundll32.exe"},
    {From::Program, "qxcmdrecord", u"C:\\QXSetup\\Bin\\demo32.exe"},
    {From::Program, "qxcmdrecord", u"C:\\QXSetup\\Bin\\qxcolour.exe"},
};

const std::vector<PsModel> kPsModels = {
    {u"Varnoth QX-C3500 PS", u"QXPS3500.INI", u"QXPS3500.PPD"},
};

const std::vector<std::string> kDataExtensions = {".DAT", ".INI", ".CAP", ".PPD", ".CHM", ".PS", ".VER"};

} // namespace qxinstall
