// Command line parser: the input is split at NUL bytes into arguments.
#include "conf.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fcntl.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char buf[4096];
  if (size >= sizeof buf) size = sizeof buf - 1;
  memcpy(buf, data, size);
  buf[size] = '\0';
  char *argv[64];
  int argc = 0;
  argv[argc++] = const_cast<char *>("airprobed");
  for (size_t i = 0; i < size && argc < 63;) {
    argv[argc++] = buf + i;
    i += strlen(buf + i) + 1;
  }
  argv[argc] = nullptr;
  const char *path = nullptr;
  unsigned long debug = 0;
  // getopt reports bad options on stderr; keep the fuzzer's output clean.
  static int devnull = open("/dev/null", O_WRONLY);
  int saved = dup(2);
  dup2(devnull, 2);
  int rc = parse_args(argc, argv, &path, &debug);
  dup2(saved, 2);
  close(saved);
  if (rc == 0 && strlen(path) >= AP_PATH_MAX) __builtin_trap();
  return 0;
}
