// Helpers shared by the unit tests of airprobed.
#ifndef AIRPROBED_TESTS_TEST_UTIL_H
#define AIRPROBED_TESTS_TEST_UTIL_H

#include "conf.h"
#include "debug.h"
#include "driver.h"
#include "scheduler.h"
#include "seams.h"
#include "table.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "apfw_spawn.h"
#include <unistd.h>

#include <regex>
#include <string>

// Captures what is written to file descriptor 2 between construction and
// take().
class StderrCapture {
 public:
  StderrCapture() {
    fflush(stderr);
    file_ = tmpfile();
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  ~StderrCapture() {
    if (saved_ >= 0) restore();
    fclose(file_);
  }
  std::string take() {
    restore();
    std::string out;
    rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }
  // The output with source line numbers of the prefixes removed:
  // "tag(123): msg" becomes "tag: msg".
  std::string take_plain() { return strip_lines(take()); }

  static std::string strip_lines(const std::string &s) {
    static const std::regex prefix(R"(([A-Za-z_0-9]+)\(\d+\): )");
    return std::regex_replace(s, prefix, "$1: ");
  }

 private:
  void restore() {
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  FILE *file_;
  int saved_;
};

// Uptime returned by the fake sysinfo; a negative value makes it fail.
inline long g_fake_uptime = 1000;
inline int fake_sysinfo(struct sysinfo *si) {
  if (g_fake_uptime < 0) return -1;
  memset(si, 0, sizeof *si);
  si->uptime = g_fake_uptime;
  return 0;
}

inline std::string read_file(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

inline void write_file(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// A private scratch directory removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/airprobed_test.XXXXXX";
    char *d = mkdtemp(tmpl);
    if (!d) abort();
    path_ = d;
  }
  ~ScratchDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  const std::string &path() const { return path_; }
  std::string file(const char *name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Builds a record as the driver access would.
inline rfscan_inf make_record(const char *mac, int radio, int64_t detect_time,
                              const char *ssid = "net") {
  rfscan_inf r{};
  r.mode = 3;
  r.radio = radio;
  r.signal_value = -50;
  r.quality = 94;
  r.quality_max = 94;
  r.encryption = 1;
  r.detect_time = detect_time;
  snprintf(r.mac, sizeof r.mac, "%s", mac);
  snprintf(r.ssid, sizeof r.ssid, "%s", ssid);
  r.channel = 6;
  r.bcn_interval = 100;
  r.phy_mode = 7;
  return r;
}

#endif
