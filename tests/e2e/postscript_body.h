// The PostScript of a PostScript job as it reached the port: the PJL header
// skipped, a body the language monitor deflated inflated again (zlib's own
// inflate), the closing UEL and PJL cut off.
#pragma once
#include <string>

#include "block_decoder.h"

namespace qxe2e {

inline std::string PostScriptBody(const std::string &port, std::string *why) {
  const std::string filter = "@PJL QELSETFILTER FILTERTYPE=\"InputStream:setFilter(zlib114_deflate)\"\r\n";
  const std::string enter = "@PJL ENTER LANGUAGE=POSTSCRIPT\n", uel = "\x1b%-12345X";
  std::string body = port;
  if (size_t f = port.find(filter); f != std::string::npos) {
    qxlmontest::DecodedBody decoded = qxlmontest::DecodeBody(port.substr(f + filter.size()));
    if (!decoded.error.empty()) {
      *why = "deflated body: " + decoded.error;
      return {};
    }
    body = decoded.body;
  }
  size_t start = body.find(enter), end = body.rfind(uel);
  if (start == std::string::npos || end == std::string::npos || end < start) {
    *why = "no PJL around the PostScript: " + body.substr(0, 200);
    return {};
  }
  return body.substr(start + enter.size(), end - start - enter.size());
}

} // namespace qxe2e
