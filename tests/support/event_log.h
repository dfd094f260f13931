// Reads the records ReportEvent wrote to a log in the machine root.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qxtest {

class MachineRoot;

struct EventRecord {
  std::string time;     // "YYYY-MM-DD hh:mm:ss.mmm UTC"
  std::string source;
  std::string type;     // "Error", "Warning", "Information", ...
  unsigned category = 0;
  uint32_t eventId = 0;
  std::string computer;
  std::vector<std::string> strings; // UTF-8
  std::vector<uint8_t> data;
};

// Records of the named log ("Application"), oldest first.
std::vector<EventRecord> ReadEventLog(const MachineRoot &root, const std::string &log = "Application");

} // namespace qxtest
