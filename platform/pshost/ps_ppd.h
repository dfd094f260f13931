// The PPD file of a PostScript printer, read as far as the driver host needs:
// features with their options, texts, codes and defaults, the installable
// group, order dependencies, constraints and the main attributes.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pshost {

struct PpdOption {
  std::string keyword, text, code;
};

struct PpdFeature {
  std::string keyword, text, kind;  // kind: PickOne, PickMany, Boolean
  std::vector<PpdOption> options;
  size_t defaultIndex = 0;
  bool installable = false;
  double order = 0;
  std::string section;  // OrderDependency section (AnySetup, DocumentSetup, ...)
  // Index of an option keyword, or -1.
  int Find(std::string_view option) const;
};

struct PpdConstraint {
  std::string feature1, option1, feature2, option2;  // an empty option: any but the "off" ones
};

struct Ppd {
  std::vector<PpdFeature> features;
  std::vector<PpdConstraint> constraints;
  std::map<std::string, std::string> attributes;  // *Key: value (quotes removed), first seen
  std::map<std::string, std::string> dimensions;  // paper keyword -> "width height" in points
  int Index(std::string_view keyword) const;      // feature index or -1
};

bool ParsePpd(std::string_view text, Ppd &out);

} // namespace pshost
