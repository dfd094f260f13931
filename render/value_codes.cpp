// Value-code resources: PJL resource writes whose data the printer reads by
// the byte count announced with SIZE=, so their data is written as it is.
#include "value_codes.h"

#include <cstring>
#include <string>

#include "job_header.h"
#include "pcl_writer.h"
#include "renderer_model.h"

namespace {

using qxpt::DevModePrivate;

constexpr DWORD kAccessCodeBytes = 20;
constexpr size_t kListFields = 7;  // a, b, unit and four lengths

const char *Text(const KeptPayload &p) { return reinterpret_cast<const char *>(p.data); }
// A payload need not end in a zero byte, so the count stops at size. An absent payload counts as
// empty, which lets callers test the length alone.
size_t TextLength(const KeptPayload &p) { return p.data ? strnlen(Text(p), p.size) : 0; }

// Each number brings its own trailing comma, so fields are joined without separators. The longest
// one, "-2147483648,", takes 13 bytes with its terminator.
void AppendNumber(std::string &out, INT value) {
  char text[16];
  FormatText(text, sizeof text, "%d,", value);
  out += text;
}

// "@PJL QELRESOURCEWRITE LOCATION="name" SIZE=n" LF, the data, UEL.
void WriteResource(PDEV *pdev, const char *location, const void *data, DWORD size) {
  char line[96];
  FormatText(line, sizeof line, "@PJL QELRESOURCEWRITE LOCATION=\"%s\" SIZE=%u", location, size);
  PjlLine(pdev, line);
  // The size is announced before the pointer is tested, so a null pointer must come with size 0.
  // The resource is then empty but still ends with a UEL.
  if (data && size) SpoolRaw(pdev, data, size);
  WriteUel(pdev);
}

void WriteLightLine(PDEV *pdev) {
  PjlLine(pdev, "@PJL SET QELVALLIGHT=", pdev->devmode.priv.valueCodeLiteDialog ? "ON" : "OFF");
}

// Rows of the value-code list as "a,b,l1,l2,l3,l4," each; returns the rows.
INT AppendListRows(const KeptPayload &list, std::string &out) {
  const char *text = Text(list);
  size_t size = list.size, at = 0;
  INT rows = 0;
  while (at < size && text[at] != '\0' && static_cast<size_t>(rows) < size) {
    // Six values for seven fields: the unit only steers the four lengths and is not stored, so
    // field 3 lands in slot 2. "3,4,1,254,254,508,508" becomes "3,4,600,600,1200,1200,".
    INT values[kListFields - 1];
    INT unit = 0;
    size_t pos = at;
    bool complete = true;
    for (size_t field = 0; field < kListFields && complete; ++field) {
      INT digits;
      if (field < 3) {
        WORD v = 0;
        digits = ParseDecimal(text + pos, size - pos, &v);
        if (field == 2) unit = v;
        else values[field] = v;
      } else {
        INT printed;
        digits = ParseDimension(text + pos, size - pos, &values[field - 1], unit, &printed);
      }
      pos += static_cast<size_t>(digits);
      if (digits == 0) complete = false;
      else if (field + 1 < kListFields) {
        if (pos < size && text[pos] == ',') ++pos;
        else complete = false;
      }
    }
    // Numbers are appended only once a row is whole, so a damaged row ends the list without
    // leaving part of itself in the output or in the count.
    if (!complete) break;
    if (pos < size && text[pos] == '\r') ++pos;
    if (pos < size && text[pos] == '\n') ++pos;
    for (INT v : values) AppendNumber(out, v);
    ++rows;
    at = pos;
  }
  return rows;
}

bool IsPrintToFile(const JobItems &items) {
  if (!TextLength(items.hostAddress) || !TextLength(items.portName)) return false;
  auto isFile = [](const KeptPayload &p) {
    // The length is compared first, so "file:" matches and "FILE:1" does not. The invariant locale
    // keeps the result independent of the user's settings.
    return TextLength(p) == 5 && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, Text(p), 5, "FILE:", 5) == CSTR_EQUAL;
  };
  return isFile(items.hostAddress) || isFile(items.portName);
}

} // namespace

INT ParseDecimal(const char *text, size_t length, WORD *value) {
  WORD v = 0;
  INT digits = 0;
  while (static_cast<size_t>(digits) < length && text[digits] >= '0' && text[digits] <= '9') {
    // The cast after each digit makes the wrap: "70000" reads as 4464 with five digits. Signs and
    // blanks are not digits, so "-5" gives value 0 and returns 0.
    v = static_cast<WORD>(v * 10 + (text[digits] - '0'));
    ++digits;
  }
  *value = v;
  return digits;
}

INT ParseDimension(const char *text, size_t length, INT *value, INT unit, INT *printedLength) {
  WORD raw = 0;
  INT digits = ParseDecimal(text, length, &raw);
  INT v = raw;
  // Adding half the divisor rounds to the nearest dot: 2100 (210 mm) gives 4961. The largest
  // input, 65535, still fits an INT after the multiplication.
  if (unit == 1) v = (v * 6000 + 1270) / 2540;
  else if (unit == 2) v = v * 6;
  *value = v;
  char printed[16];
  *printedLength = FormatText(printed, sizeof printed, "%d", v);
  return digits;
}

void WriteValCodeTrust(PDEV *pdev) {
  const DEVMODEW &pub = pdev->devmode.pub;
  const DevModePrivate &priv = pdev->devmode.priv;
  const JobItems &items = pdev->jobItems;
  std::string data = "4,2,";
  AppendNumber(data, pub.dmPaperWidth * 600 / 254);
  AppendNumber(data, pub.dmPaperLength * 600 / 254);
  // The rows are collected apart because their count has to stand before them.
  std::string rows;
  INT count = 0;
  if (items.valCodeList.data && items.valCodeList.size && priv.valueCodeRegions)
    count = AppendListRows(items.valCodeList, rows);
  AppendNumber(data, count);
  data += rows;
  std::string custom;
  for (INT i = 0; i < 4; ++i) {
    const KeptPayload &text = items.valCodeCustom[i];
    // The first text needs only to be present; the other three also need their switch, which is
    // stored one index lower.
    if (!text.data || (i > 0 && !priv.valueCodeCustom[i - 1])) continue;
    char head[16];
    FormatText(head, sizeof head, "Custom%d=", i);
    custom += head;
    custom.append(Text(text), TextLength(text));
    custom += "\r\n";
  }
  // The length covers the four binary bytes, the custom text and the final zero byte. With
  // "Custom0=AB" and its CR LF as the only text it is 4 + 12 + 1 = 17.
  AppendNumber(data, static_cast<INT>(4 + custom.size() + 1));
  // The explicit count is needed because a plain string append would stop at the first zero byte.
  data.append("\x04\x00\x00\x00", 4);
  data += custom;
  data.push_back('\0');
  WriteResource(pdev, "VALCODETRUST", data.data(), static_cast<DWORD>(data.size()));
}

void WriteValCodeFillData(PDEV *pdev) {
  WriteLightLine(pdev);
  const KeptPayload &fill = pdev->jobItems.valCodeFillData;
  WriteResource(pdev, "VALCODEFILLDATA", fill.data, fill.data ? fill.size : 0);
}

void WriteValCodeProtect(PDEV *pdev) {
  // The bare "Microsoft " has to stay last: the loop stops at the first match, and it would
  // otherwise leave "Word - " in front of the name.
  static const char *const kPrefixes[] = {"Microsoft PowerPoint - ", "Microsoft Excel - ", "Microsoft Word - ",
                                          "Microsoft "};
  const JobItems &items = pdev->jobItems;
  const char *name = Text(items.documentName);
  size_t length = TextLength(items.documentName);
  for (const char *prefix : kPrefixes) {
    size_t n = std::strlen(prefix);
    // Testing the length first keeps memcmp inside the name and also covers a missing name, whose
    // length is 0.
    if (length >= n && std::memcmp(name, prefix, n) == 0) {
      name += n;
      length -= n;
      break;
    }
  }
  WriteLightLine(pdev);
  std::string data;
  if (items.submitTime.data) {
    data.append(Text(items.submitTime), TextLength(items.submitTime));
    data += ",";
  }
  // The length is that of the shortened name in bytes: "Microsoft Word - Report.docx" gives
  // "11,Report.docx".
  AppendNumber(data, static_cast<INT>(length));
  if (length) data.append(name, length);
  WriteResource(pdev, "VALCODEPROTEC", data.data(), static_cast<DWORD>(data.size()));
}

void WriteNoValCodePass(PDEV *pdev) {
  const KeptPayload &code = pdev->jobItems.accessCode;
  // A received code shorter than its 20 bytes is not used (the kept block
  // holds two zero bytes after what was received).
  const void *bytes = pdev->devmode.priv.valueCodeOffLevel == 2 && code.data && code.size >= kAccessCodeBytes + 2
                          ? static_cast<const void *>(code.data)
                          : static_cast<const void *>(pdev->devmode.priv.printTimeAccessCode);
  WritePjlStrings(pdev, "@PJL QELAUXJOBINFO DATA=", "noValCodePass=", "\"");
  // The code goes out by count between the two quotes, so a zero byte inside it does not cut it
  // short.
  SpoolRaw(pdev, bytes, kAccessCodeBytes);
  PjlLine(pdev, "\"");
}

void WriteValueCodes(PDEV *pdev) {
  const DevModePrivate &priv = pdev->devmode.priv;
  const JobItems &items = pdev->jobItems;
  if (!ModelHas(pdev, qxpt::kFlagValCode) || IsPrintToFile(items)) return;
  if (priv.valueCodeDialogType != 1) {
    if (items.valCodeFillData.data && items.valCodeFillData.size) WriteValCodeFillData(pdev);
    else WriteValCodeProtect(pdev);
  } else if (priv.valueCodeOn) {
    WriteValCodeTrust(pdev);
  }
  bool modeOne = TextLength(items.accessMode) && Text(items.accessMode)[0] == '1';
  // This line is independent of the resource written above. At off level 2, where a received code
  // can be used, it is reached only with an access mode starting with '1'.
  if (priv.valueCodeDelete && (priv.valueCodeOffLevel == 0 || modeOne)) WriteNoValCodePass(pdev);
}
