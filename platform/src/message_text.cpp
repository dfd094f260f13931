// FormatMessageW: the system's texts for error codes and caller strings with
// numbered inserts.
#include "internal.h"
#include <map>
#include <string>
#include <vector>

namespace plat {
namespace {

// Built once, on the first call, and shared by reference after that. An id that isn't in the table
// makes FormatMessageW fail with ERROR_MR_MID_NOT_FOUND. The texts carry no line break, since
// FormatMessageW adds one, and a text may hold inserts: the one for ERROR_BAD_EXE_FORMAT starts
// with %1, so its caller has to pass arguments or FORMAT_MESSAGE_IGNORE_INSERTS.
const std::map<DWORD, const char *> &SystemTexts() {
  static const std::map<DWORD, const char *> texts = {
      {ERROR_SUCCESS, "The operation completed successfully."},
      {ERROR_INVALID_FUNCTION, "Incorrect function."},
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
      {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
      {ERROR_ACCESS_DENIED, "Access is denied."},
      {ERROR_NOT_READY, "The device is not ready."},
      {ERROR_INVALID_HANDLE, "The handle is invalid."},
      {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
      {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
      {ERROR_INVALID_DATA, "The data is invalid."},
      {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
      {ERROR_NO_MORE_FILES, "There are no more files."},
      {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
      {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
      {ERROR_HANDLE_EOF, "Reached the end of the file."},
      {ERROR_NOT_SUPPORTED, "The request is not supported."},
      {ERROR_FILE_EXISTS, "The file exists."},
      {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
      {ERROR_BROKEN_PIPE, "The pipe has been ended."},
      {ERROR_OPEN_FAILED, "The system cannot open the device or file specified."},
      {ERROR_DISK_FULL, "There is not enough space on the disk."},
      {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
      {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
      {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
      {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
      {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
      {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
      {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
      {ERROR_BAD_ARGUMENTS, "One or more arguments are not correct."},
      {ERROR_BAD_PATHNAME, "The specified path is invalid."},
      {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
      {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
      {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
      {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
      {ERROR_MORE_DATA, "More data is available."},
      {ERROR_NO_MORE_ITEMS, "No more data is available."},
      {ERROR_DIRECTORY, "The directory name is invalid."},
      {ERROR_MR_MID_NOT_FOUND,
       "The system cannot find message text for message number 0x%1 in the message file for %2."},
      {ERROR_STOPPED_ON_SYMLINK, "The create operation stopped after reaching a symbolic link."},
      {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread exit or an application request."},
      {ERROR_NOACCESS, "Invalid access to memory location."},
      {ERROR_INVALID_FLAGS, "Invalid flags."},
      {ERROR_DLL_INIT_FAILED, "A dynamic link library (DLL) initialization routine failed."},
      {ERROR_NOT_FOUND, "Element not found."},
      {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
      {ERROR_CANCELLED, "The operation was canceled by the user."},
      {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
      {ERROR_INVALID_HOOK_HANDLE, "Invalid hook handle."},
      {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class."},
      {ERROR_CONTROL_ID_NOT_FOUND, "Control ID not found."},
      {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
      {ERROR_INVALID_PRINTER_NAME, "The printer name is invalid."},
      {ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section."},
      {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file."},
      {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file."},
      {ERROR_UNKNOWN_PRINTER_DRIVER, "The printer driver is unknown."},
      {ERROR_PRINTER_NOT_FOUND, "The printer driver package cannot be found."},
  };
  return texts;
}

// Gives the inserts one view of the arguments, whether they come as an array or as a va_list. An
// array is read in place. A va_list can only be walked forward, so its values are kept in taken
// for inserts that repeat or come out of order.
struct Args {
  bool array = false;
  const DWORD_PTR *values = nullptr;
  std::vector<DWORD_PTR> taken;  // from a va_list, in insert order

  // n counts from 1, as inserts do, so %1 reads index 0. For a va_list, taken must already hold n
  // values; Expand fills it before the call.
  DWORD_PTR At(int n) const { return array ? values[n - 1] : taken[size_t(n - 1)]; }
};

// The insert's printf conversion applied to one argument.
std::u16string Insert(const std::u16string &conversion, DWORD_PTR value) {
  // The text between the exclamation marks lacks its percent sign, so it is put back here: 04X
  // becomes %04X, and the value 0x2A gives 002A. An insert without a conversion is printed as a
  // string, so %1 and %1!s! give the same result.
  std::u16string fmt = u"%" + (conversion.empty() ? std::u16string(u"s") : conversion);
  // The last character decides how the argument is passed on; flags, width and precision before it
  // don't matter here. For -10s it is s.
  char16_t type = conversion.empty() ? u's' : conversion.back();
  WCHAR buf[2048];
  if (type == u's' || type == u'S' || type == u'c' || type == u'C') {
    // Tested before formatting, so a null string argument never reaches the formatter as a
    // pointer.
    if ((type == u's' || type == u'S') && !value) return u"(null)";
    if (type == u'c' || type == u'C') StringCchPrintfW(buf, 2048, fmt.c_str(), int(value));
    else StringCchPrintfW(buf, 2048, fmt.c_str(), (const void *)value);
  } else if (conversion.find(u"I64") != std::u16string::npos || conversion.find(u"ll") != std::u16string::npos) {
    // A 64-bit conversion needs the whole value. The branch below passes 32 bits, and the size
    // passed must match the size the format names.
    StringCchPrintfW(buf, 2048, fmt.c_str(), (long long)value);
  } else {
    // Keeps the low 32 bits. With 0xFFFFFFFF in them, d prints -1 and u prints 4294967295.
    StringCchPrintfW(buf, 2048, fmt.c_str(), (int)(DWORD)value);
  }
  return buf;
}

// Expands the message's escapes and inserts; false with the last error set
// when an insert has no argument.
bool Expand(const std::u16string &text, DWORD flags, va_list *list, std::u16string &out) {
  // Affects numbered inserts only. Escapes such as %n and %t are expanded and %0 ends the message
  // with or without this flag.
  bool ignore = flags & FORMAT_MESSAGE_IGNORE_INSERTS;
  // The whole mask is compared, because the full value is what asks for line breaks to be dropped;
  // a test for any set bit would also match ordinary widths.
  bool noBreaks = (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == FORMAT_MESSAGE_MAX_WIDTH_MASK;
  Args args;
  args.array = flags & FORMAT_MESSAGE_ARGUMENT_ARRAY;
  // With the array flag, the va_list pointer is really the address of the first DWORD_PTR, so it
  // is cast and not read with va_arg.
  if (args.array && list) args.values = reinterpret_cast<const DWORD_PTR *>(list);
  // There is no step in the loop header: each branch moves i past what it consumed, and a new
  // branch has to do the same or the loop won't end.
  for (size_t i = 0; i < text.size();) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      // A line break of the text: kept, or a blank when lines are not kept.
      size_t n = (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
      // A CR LF pair counts as one break, so it becomes one blank and not two. Breaks written as
      // %n don't pass through here and stay breaks even when noBreaks is set.
      out += noBreaks ? u" " : text.substr(i, n);
      i += n;
      continue;
    }
    // A percent sign at the very end has nothing to escape and is copied as it is. This test also
    // makes the read of text[i + 1] below valid.
    if (c != u'%' || i + 1 >= text.size()) {
      out += c;
      ++i;
      continue;
    }
    char16_t e = text[i + 1];
    if (e < u'0' || e > u'9') {
      i += 2;
      switch (e) {
      case u'n': out += u"\r\n"; break;
      case u'r': out += u'\r'; break;
      case u't': out += u'\t'; break;
      default: out += e; break;  // %% %. %! and a blank give the character itself
      }
      continue;
    }
    if (e == u'0') return true;  // end of the message, no line break after it
    // At most two digits belong to the number, so n runs from 1 to 99. In %123 the insert is 12,
    // and the 3 follows as plain text.
    size_t j = i + 1;
    int n = 0;
    while (j < text.size() && j < i + 3 && text[j] >= u'0' && text[j] <= u'9') n = n * 10 + (text[j++] - u'0');
    std::u16string conversion;
    size_t end = j;
    if (j < text.size() && text[j] == u'!') {
      // Without a closing mark, end stays just behind the digits: the insert is printed as a
      // string and the exclamation mark is output as ordinary text.
      size_t close = text.find(u'!', j + 1);
      if (close != std::u16string::npos) {
        conversion = text.substr(j + 1, close - j - 1);
        end = close + 1;
      }
    }
    if (ignore) {
      // Copies the insert unchanged, including its conversion, so %1!04X! comes out as those same
      // characters and can be expanded by a later call.
      out += text.substr(i, end - i);
      i = end;
      continue;
    }
    // Checked only when an insert is reached, so a text without inserts expands even if the caller
    // passed no arguments.
    if (!list) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // Takes just as many values as the highest insert so far needs. For "%2 %1" the first insert
    // takes two values and the second takes none. The caller must supply every argument up to the
    // highest number used, including those the text skips.
    if (!args.array)
      while (args.taken.size() < size_t(n)) args.taken.push_back(va_arg(*list, DWORD_PTR));
    out += Insert(conversion, args.At(n));
    i = end;
  }
  return true;
}

} // namespace
} // namespace plat

using namespace plat;

extern "C" {

// Picks the text, lets Expand resolve it and hands the result over in the caller's buffer or in a
// new block. Returns the length without the terminator, or 0 on failure with the last error set.
// An empty result, such as from the text %0, also returns 0, but sets no error here.
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD id, DWORD, LPWSTR buffer, DWORD size,
                            va_list *args) {
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool allocate = flags & FORMAT_MESSAGE_ALLOCATE_BUFFER;
  // In this mode buffer is the address of the caller's pointer, not of characters. It is cleared
  // before anything else can fail, so a failed call leaves null there and not a stale address.
  if (allocate) *reinterpret_cast<LPWSTR *>(buffer) = nullptr;
  std::u16string text;
  // The string flag is tested first, so it wins when both source flags are set.
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    text = static_cast<LPCWSTR>(source);
  } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
    auto it = SystemTexts().find(id);
    if (it == SystemTexts().end()) {
      SetLastError(ERROR_MR_MID_NOT_FOUND);
      return 0;
    }
    text = FromUtf8(it->second);
    // Added before Expand, so that the break follows the same rule as those inside a text: with
    // the full width mask the message ends in a blank.
    text += u"\r\n";
  } else {
    // No message tables in modules.
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  std::u16string out;
  if (!Expand(text, flags, args, out)) return 0;
  if (allocate) {
    // When allocating, size is a minimum in characters. Ten characters of text with size 64
    // allocate 64; with size 0 they allocate 11, one of them for the terminator.
    size_t chars = std::max<size_t>(out.size() + 1, size);
    // LMEM_FIXED makes the returned handle the memory address itself, so it can be written to
    // directly. The caller owns the block and releases it with LocalFree.
    auto *p = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, chars * sizeof(WCHAR)));
    if (!p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::copy(out.begin(), out.end(), p);
    p[out.size()] = 0;
    *reinterpret_cast<LPWSTR *>(buffer) = p;
    return DWORD(out.size());
  }
  // The terminator needs room too: a text of 5 characters fails with size 5 and fits with size 6.
  // The buffer is left untouched on failure.
  if (out.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(out.begin(), out.end(), buffer);
  buffer[out.size()] = 0;
  return DWORD(out.size());
}

} // extern "C"
