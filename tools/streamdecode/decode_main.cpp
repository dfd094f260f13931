// Prints a printer stream as one line per PJL line, PCL command and HP-GL/2
// command, each form feed as the end of a page, and the page count last.
//   qxdecode <file>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "stream_decoder.h"

namespace {
const char kUsage[] =
    "usage: qxdecode <file>\n"
    "Lists the PJL lines, PCL escapes and HP-GL/2 commands of a printer job, one a line,\n"
    "each form feed as the end of a page, and the number of pages at the end.\n";
}

int main(int argc, char **argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qxdecode: cannot open %s\n", argv[1]);
    return 1;
  }
  qxdecode::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    std::fprintf(stderr, "qxdecode: empty job: %s holds no bytes\n", argv[1]);
    return 1;
  }
  try {
    std::vector<qxdecode::Item> items = qxdecode::Decode(bytes);
    std::fputs(qxdecode::Describe(items).c_str(), stdout);
    size_t pages = qxdecode::CountFormFeeds(items);
    std::printf("%zu page%s\n", pages, pages == 1 ? "" : "s");
  } catch (const qxdecode::DecodeError &e) {
    std::fprintf(stderr, "qxdecode: %s\n", e.what());
    return 1;
  }
  return 0;
}
