// Prints a printer stream as one line per PJL line, PCL command and HP-GL/2
// command, each form feed as the end of a page, and the page count last; a
// PostScript job as its PJL header, the blocks of a deflated body and the
// pages its PostScript announces. --postscript writes the PostScript alone.
//   qxdecode [--postscript] <file>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "stream_decoder.h"

namespace {
const char kUsage[] =
    "usage: qxdecode [--postscript] <file>\n"
    "Lists the PJL lines, PCL escapes and HP-GL/2 commands of a printer job, one a line,\n"
    "each form feed as the end of a page, and the number of pages at the end. A body the\n"
    "language monitor deflated is listed as its blocks, then what they inflate to, indented.\n"
    "A PostScript job is named as such, with the pages its %%Page: comments announce.\n"
    "  --postscript   write the job's PostScript (inflated when deflated) to standard output\n";
}

int main(int argc, char **argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool postscript = argc == 3 && std::strcmp(argv[1], "--postscript") == 0;
  if ((argc != 2 && !postscript) || argv[argc - 1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char *path = argv[argc - 1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qxdecode: cannot open %s\n", path);
    return 1;
  }
  qxdecode::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    std::fprintf(stderr, "qxdecode: empty job: %s holds no bytes\n", path);
    return 1;
  }
  try {
    std::vector<qxdecode::Item> items = qxdecode::Decode(bytes);
    const qxdecode::Bytes program = qxdecode::PostScriptProgram(items);
    bool isPostScript = false;
    for (const qxdecode::Item &item : items) isPostScript = isPostScript || item.kind == qxdecode::Item::PostScript;
    if (postscript) {
      if (!isPostScript) {
        std::fprintf(stderr, "qxdecode: %s holds no PostScript\n", path);
        return 1;
      }
      return std::fwrite(program.data(), 1, program.size(), stdout) == program.size() && std::fflush(stdout) == 0
                 ? 0
                 : 1;
    }
    std::fputs(qxdecode::Describe(items).c_str(), stdout);
    if (isPostScript) {
      size_t pages = qxdecode::CountPostScriptPages(program);
      std::printf("PostScript job: %zu page%s (its %%%%Page: comments)\n", pages, pages == 1 ? "" : "s");
    } else {
      size_t pages = qxdecode::CountFormFeeds(items);
      std::printf("%zu page%s\n", pages, pages == 1 ? "" : "s");
    }
  } catch (const qxdecode::DecodeError &e) {
    std::fprintf(stderr, "qxdecode: %s\n", e.what());
    return 1;
  }
  return 0;
}
