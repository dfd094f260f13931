// Prints a printer stream as one line per PJL line, PCL command and HP-GL/2
// command: qxdecode <file>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "stream_decoder.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qxdecode <file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qxdecode: cannot open %s\n", argv[1]);
    return 1;
  }
  qxdecode::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    std::fputs(qxdecode::Describe(qxdecode::Decode(bytes)).c_str(), stdout);
  } catch (const qxdecode::DecodeError &e) {
    std::fprintf(stderr, "qxdecode: %s\n", e.what());
    return 1;
  }
  return 0;
}
