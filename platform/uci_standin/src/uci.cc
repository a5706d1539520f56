// Stand-in for the system configuration tool `uci` of the access point,
// answering read requests on the "wireless" configuration of the model
// named by SIMAP_MODEL (the radios' uci objects or the model's uci_config).
//
//   uci [-q] show [wireless[.SECTION[.OPTION]]]
//   uci [-q] get wireless.SECTION[.OPTION]
//
// Output and errors follow the real tool: values in single quotes with an
// embedded quote written as '\'', "uci: Entry not found" on stderr and exit
// status 1 for a missing config, section or option.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model.h"

namespace {

std::string quote(const std::string &v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string values_quoted(const simap::UciOption &o) {
  std::string out;
  for (size_t i = 0; i < o.values.size(); ++i) {
    if (i) out += ' ';
    out += quote(o.values[i]);
  }
  return out;
}

int not_found(bool quiet) {
  if (!quiet) std::fputs("uci: Entry not found\n", stderr);
  return 1;
}

void show_section(const simap::UciSection &s) {
  std::printf("wireless.%s=%s\n", s.name.c_str(), s.type.c_str());
  for (const auto &o : s.options) {
    std::printf("wireless.%s.%s=%s\n", s.name.c_str(), o.name.c_str(), values_quoted(o).c_str());
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool quiet = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "-q") == 0) {
      quiet = true;
    } else if ((std::strcmp(argv[i], "-c") == 0 || std::strcmp(argv[i], "-P") == 0) &&
               i + 1 < argc) {
      ++i;  // configuration directories: the model is the only configuration
    } else {
      std::fprintf(stderr, "uci: unsupported option %s\n", argv[i]);
      return 1;
    }
  }
  if (i >= argc) {
    std::fputs("Usage: uci [-q] show|get [wireless[.section[.option]]]\n", stderr);
    return 1;
  }
  std::string cmd = argv[i++];
  if (cmd != "show" && cmd != "get") {
    std::fprintf(stderr, "uci: command '%s' is not simulated\n", cmd.c_str());
    return 1;
  }
  if (i + 1 < argc) {
    std::fputs("Usage: uci [-q] show|get [wireless[.section[.option]]]\n", stderr);
    return 1;
  }
  std::string key = i < argc ? argv[i] : "";
  if (cmd == "get" && key.empty()) {
    std::fputs("Usage: uci [-q] show|get [wireless[.section[.option]]]\n", stderr);
    return 1;
  }
  const char *path = std::getenv("SIMAP_MODEL");
  if (!path || !*path) {
    std::fputs("uci: SIMAP_MODEL is not set (run under simap-run)\n", stderr);
    return 1;
  }
  simap::Model m;
  std::string err;
  if (!simap::load_model_file(path, m, err)) {
    std::fprintf(stderr, "uci: simap: %s: %s\n", path, err.c_str());
    return 1;
  }
  std::string config, section, option;
  size_t d1 = key.find('.');
  config = key.substr(0, d1);
  if (d1 != std::string::npos) {
    size_t d2 = key.find('.', d1 + 1);
    section = key.substr(d1 + 1, d2 == std::string::npos ? std::string::npos : d2 - d1 - 1);
    if (d2 != std::string::npos) option = key.substr(d2 + 1);
    if (section.empty() || (d2 != std::string::npos && option.empty())) return not_found(quiet);
  }
  if (!config.empty() && config != "wireless") return not_found(quiet);
  if (section.empty()) {
    if (cmd == "get") return 0;  // the real tool prints nothing for a whole config
    for (const auto &s : m.uci) show_section(s);
    return 0;
  }
  const simap::UciSection *sec = nullptr;
  for (const auto &s : m.uci)
    if (s.name == section) sec = &s;
  if (!sec) return not_found(quiet);
  if (option.empty()) {
    if (cmd == "get")
      std::printf("%s\n", sec->type.c_str());
    else
      show_section(*sec);
    return 0;
  }
  for (const auto &o : sec->options) {
    if (o.name != option) continue;
    if (cmd == "show") {
      std::printf("wireless.%s.%s=%s\n", sec->name.c_str(), o.name.c_str(),
                  values_quoted(o).c_str());
    } else {
      std::string joined;
      for (size_t k = 0; k < o.values.size(); ++k) joined += (k ? " " : "") + o.values[k];
      std::printf("%s\n", joined.c_str());
    }
    return 0;
  }
  return not_found(quiet);
}
