/*
 * Turns an event log kept as text in the machine root back into records for tests. ReadEventLog
 * fills one record from a block of "Key: value" lines, empty lines dividing the blocks, and passes
 * the event's strings through Unescape, which undoes their %XX escapes.
 */
#include "event_log.h"
#include "machine_root.h"
#include <sstream>

namespace qxtest {
namespace {

// "%41" gives "A"; a % with fewer than two characters after it is kept as it is.
std::string Unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

} // namespace

std::vector<EventRecord> ReadEventLog(const MachineRoot &root, const std::string &log) {
  std::vector<EventRecord> records;
  std::istringstream in(root.readFile("Windows/System32/winevt/Logs/" + log + ".log"));
  std::string line;
  EventRecord rec;
  // Set by the first line that has a key, so repeated empty lines add no blank records.
  bool open = false;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (open) records.push_back(rec);
      rec = EventRecord();
      open = false;
      continue;
    }
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    open = true;
    std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    if (key == "Time") rec.time = value;
    else if (key == "Source") rec.source = value;
    else if (key == "Type") rec.type = value;
    else if (key == "Category") rec.category = unsigned(std::stoul(value));
    else if (key == "Event ID") rec.eventId = uint32_t(std::stoul(value));
    else if (key == "Computer") rec.computer = value;
    else if (key.rfind("String ", 0) == 0) rec.strings.push_back(Unescape(value));
    else if (key == "Data") {
      std::istringstream bytes(value);
      unsigned b;
      while (bytes >> std::hex >> b) rec.data.push_back(uint8_t(b));
    }
  }
  // The last block may end with the file instead of an empty line.
  if (open) records.push_back(rec);
  return records;
}

} // namespace qxtest
