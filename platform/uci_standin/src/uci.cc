// Stand-in for the platform's configuration tool `uci` where it is not
// built: read requests on the configuration files of one directory.
//
//   uci [-q] [-c DIR] show [CONFIG[.SECTION[.OPTION]]]
//   uci [-q] [-c DIR] get CONFIG.SECTION[.OPTION]
//
// DIR defaults to /etc/config; CONFIG is the file DIR/CONFIG in the UCI
// text format. Output and errors follow the real tool: values in single
// quotes with an embedded quote written as '\'', "uci: Entry not found" on
// stderr and exit status 1 for a missing config, section or option.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <uci_standin/uci_text.h>

namespace {

using uci_standin::UciSection;

constexpr const char *kDefaultConfDir = "/etc/config";
constexpr size_t kMaxConfigBytes = 1 << 20;  // larger files are refused

const char *const kUsage = "Usage: uci [-q] [-c DIR] show|get [config[.section[.option]]]\n";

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

std::string values_quoted(const uci_standin::UciOption &o) {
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

void show_section(const std::string &config, const UciSection &s) {
  std::printf("%s.%s=%s\n", config.c_str(), s.name.c_str(), s.type.c_str());
  for (const auto &o : s.options) {
    std::printf("%s.%s.%s=%s\n", config.c_str(), s.name.c_str(), o.name.c_str(),
                values_quoted(o).c_str());
  }
}

// Reads DIR/CONFIG. A missing file is "not found" (found = false); an
// unreadable or malformed one an error with its reason.
bool load_config(const std::string &dir, const std::string &config, std::vector<UciSection> &out,
                 bool &found) {
  found = false;
  if (config.empty() || config.find('/') != std::string::npos || config[0] == '.') return true;
  std::string path = dir + "/" + config;
  // Non-blocking open, regular files only: a FIFO in the directory must
  // not hold the tool.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  found = true;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    std::fprintf(stderr, "uci: %s: not a regular file\n", path.c_str());
    return false;
  }
  FILE *f = fdopen(fd, "r");
  if (!f) {
    close(fd);
    std::fprintf(stderr, "uci: %s: cannot read\n", path.c_str());
    return false;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, n);
    if (text.size() > kMaxConfigBytes) break;
  }
  bool read_ok = !std::ferror(f);
  std::fclose(f);
  if (!read_ok || text.size() > kMaxConfigBytes) {
    std::fprintf(stderr, "uci: %s: %s\n", path.c_str(), read_ok ? "file too large" : "read error");
    return false;
  }
  std::string err;
  if (!uci_standin::parse_uci_text(text, out, err)) {
    std::fprintf(stderr, "uci: Parse error (%s) in %s\n", err.c_str(), path.c_str());
    return false;
  }
  return true;
}

// The configuration names of DIR (its regular files), sorted.
std::vector<std::string> list_configs(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

int main(int argc, char **argv) {
  bool quiet = false;
  std::string dir = kDefaultConfDir;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "-q") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "-P") == 0 && i + 1 < argc) {
      ++i;  // no saved-changes directory: nothing here writes
    } else {
      std::fprintf(stderr, "uci: unsupported option %s\n", argv[i]);
      return 1;
    }
  }
  if (i >= argc) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  std::string cmd = argv[i++];
  if (cmd != "show" && cmd != "get") {
    std::fprintf(stderr, "uci: command '%s' is not supported by this stand-in\n", cmd.c_str());
    return 1;
  }
  if (i + 1 < argc) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  std::string key = i < argc ? argv[i] : "";
  if (cmd == "get" && key.empty()) {
    std::fputs(kUsage, stderr);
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
  if (config.empty()) {  // show: every configuration of the directory
    for (const auto &name : list_configs(dir)) {
      std::vector<UciSection> secs;
      bool found;
      if (!load_config(dir, name, secs, found)) return 1;
      for (const auto &s : secs) show_section(name, s);
    }
    return 0;
  }
  std::vector<UciSection> secs;
  bool found;
  if (!load_config(dir, config, secs, found)) return 1;
  if (!found) return not_found(quiet);
  if (section.empty()) {
    if (cmd == "get") return 0;  // the real tool prints nothing for a whole config
    for (const auto &s : secs) show_section(config, s);
    return 0;
  }
  const UciSection *sec = nullptr;
  for (const auto &s : secs)
    if (s.name == section) sec = &s;
  if (!sec) return not_found(quiet);
  if (option.empty()) {
    if (cmd == "get")
      std::printf("%s\n", sec->type.c_str());
    else
      show_section(config, *sec);
    return 0;
  }
  for (const auto &o : sec->options) {
    if (o.name != option) continue;
    if (cmd == "show") {
      std::printf("%s.%s.%s=%s\n", config.c_str(), sec->name.c_str(), o.name.c_str(),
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
