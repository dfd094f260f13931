// PPD reading: main keywords, option lines (values may span lines up to the
// closing quote), the installable group and the constraints.
#include "ps_ppd.h"
#include <cstdlib>

namespace pshost {
namespace {

// Returns a view into the same characters, without copying. Dropping a carriage return at the end
// lets files with CRLF line ends parse like the others.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// "*Key Option/Text: value" split into its parts.
struct Line {
  // For example, "*PageSize A4/A4 Paper: code" gives key PageSize, option A4, text "A4 Paper" and
  // value "code".
  std::string key, option, text, value;
};

} // namespace

// The match is exact, including case; of options with the same keyword the first is found.
int PpdFeature::Find(std::string_view option) const {
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i].keyword == option) return int(i);
  return -1;
}

int Ppd::Index(std::string_view keyword) const {
  for (size_t i = 0; i < features.size(); ++i)
    if (features[i].keyword == keyword) return int(i);
  return -1;
}

bool ParsePpd(std::string_view text, Ppd &out) {
  out = Ppd{};
  // The lines are split beforehand so that a quoted value can take the following ones by moving
  // the index. They are views into text.
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  bool installable = false;
  PpdFeature *cur = nullptr;
  // Defaults and orders are collected first and applied after the loop, since their lines may come
  // before the options or the feature they name.
  std::map<std::string, std::string> defaults;
  std::vector<std::pair<std::string, std::pair<double, std::string>>> orders;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = Trim(lines[i]);
    if (l.size() < 2 || l[0] != '*' || l[1] == '%' || l == "*End") continue;
    size_t colon = l.find(':');
    if (colon == std::string_view::npos) continue;
    Line ln;
    std::string_view head = l.substr(1, colon - 1);
    std::string_view value = Trim(l.substr(colon + 1));
    if (!value.empty() && value.front() == '"') {
      std::string v(value.substr(1));
      // Advances the outer loop's index, so continuation lines are not parsed as entries of their
      // own. Without a closing quote the value runs to the end of the file.
      while (v.find('"') == std::string::npos && i + 1 < lines.size()) {
        v += '\n';
        v += Trim(lines[++i]);
      }
      size_t q = v.find('"');
      ln.value = q == std::string::npos ? v : v.substr(0, q);
    } else {
      ln.value = std::string(value);
    }
    size_t sp = head.find_first_of(" \t");
    ln.key = std::string(head.substr(0, sp));
    if (sp != std::string_view::npos) {
      std::string_view opt = Trim(head.substr(sp));
      size_t slash = opt.find('/');
      ln.option = std::string(opt.substr(0, slash));
      if (slash != std::string_view::npos) ln.text = std::string(opt.substr(slash + 1));
    }
    if (ln.key == "OpenGroup") {
      // Tests only the beginning, because the value may go on with a slash and a display text.
      installable = ln.value.rfind("InstallableOptions", 0) == 0;
    } else if (ln.key == "CloseGroup") {
      installable = false;
    } else if (ln.key == "OpenUI") {
      // "*OpenUI *Keyword/Text: Kind": the option part holds the keyword.
      PpdFeature f;
      std::string kw = ln.option;
      if (!kw.empty() && kw[0] == '*') kw.erase(0, 1);
      f.keyword = kw;
      f.text = ln.text.empty() ? kw : ln.text;
      f.kind = ln.value;
      f.installable = installable;
      out.features.push_back(f);
      // Taken anew after each push_back, which may move the features and leave an earlier pointer
      // dangling.
      cur = &out.features.back();
    } else if (ln.key == "CloseUI") {
      cur = nullptr;
    } else if (ln.key == "OrderDependency") {
      // "n Section *Keyword"
      std::string v = ln.value;
      // "50 AnySetup *Duplex" gives order 50, section AnySetup and keyword Duplex. The rest is a
      // view into v, so v must live until the parts are copied.
      char *end = nullptr;
      double n = std::strtod(v.c_str(), &end);
      std::string_view rest = Trim(std::string_view(end));
      size_t s2 = rest.find_first_of(" \t");
      std::string section(rest.substr(0, s2));
      std::string kw(s2 == std::string_view::npos ? "" : Trim(rest.substr(s2)));
      if (!kw.empty() && kw[0] == '*') kw.erase(0, 1);
      orders.push_back({kw, {n, section}});
    } else if (ln.key == "UIConstraints" || ln.key == "NonUIConstraints") {
      // "*K1 [O1] *K2 [O2]"
      std::vector<std::string> words;
      std::string_view v = ln.value;
      while (!(v = Trim(v)).empty()) {
        size_t e = v.find_first_of(" \t");
        words.emplace_back(v.substr(0, e));
        v = e == std::string_view::npos ? std::string_view() : v.substr(e);
      }
      PpdConstraint c;
      size_t w = 0;
      // A word with a star is a feature, and a following word without one is its option. "*Duplex
      // *InputSlot Lower" leaves option1 empty and sets option2 to Lower.
      auto take = [&](std::string &kw, std::string &opt) {
        if (w >= words.size() || words[w][0] != '*') return false;
        kw = words[w++].substr(1);
        if (w < words.size() && words[w][0] != '*') opt = words[w++];
        return true;
      };
      // The calls share the position w, so their order matters; a line with fewer than two
      // features is dropped.
      if (take(c.feature1, c.option1) && take(c.feature2, c.option2)) out.constraints.push_back(c);
    } else if (ln.key.rfind("Default", 0) == 0 && ln.option.empty() && ln.key.size() > 7) {
      // DefaultPageSize is filed under PageSize. A repeated default replaces the earlier one here,
      // while attributes keeps the first.
      defaults[ln.key.substr(7)] = ln.value;
      out.attributes.emplace(ln.key, ln.value);
    } else if (ln.key == "PaperDimension" && !ln.option.empty()) {
      out.dimensions[ln.option] = ln.value;
    } else if (cur && ln.key == cur->keyword && !ln.option.empty()) {
      // Counts as an option only between the feature's OpenUI and CloseUI; without a text the
      // keyword is shown.
      cur->options.push_back({ln.option, ln.text.empty() ? ln.option : ln.text, ln.value});
    } else if (ln.option.empty()) {
      out.attributes.emplace(ln.key, ln.value);
    }
  }
  for (auto &f : out.features) {
    auto d = defaults.find(f.keyword);
    int di = d == defaults.end() ? -1 : f.Find(d->second);
    // A missing or unlisted default becomes index 0, also for a feature with no options, so check
    // options before indexing.
    f.defaultIndex = di < 0 ? 0 : size_t(di);
  }
  for (auto &[kw, o] : orders) {
    int fi = out.Index(kw);
    if (fi >= 0) {
      out.features[size_t(fi)].order = o.first;
      out.features[size_t(fi)].section = o.second;
    }
  }
  // A text without any feature counts as failure, though out keeps what was read.
  return !out.features.empty();
}

} // namespace pshost
