// Replay driver for fuzz targets in builds without libFuzzer: feeds every
// file of the given files or directories to the target once, plus a few
// fixed edge inputs, so that the corpus is exercised by every preset.
#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// A target must never end the process itself (libFuzzer counts that as a
// failure too): an exit before the replay is over fails the test.
static const char *current = "(edge inputs)";
static bool finished = false;

static void exitedEarly(void) {
  if (finished) return;
  fprintf(stderr, "fuzz target ended the process while running %s\n", current);
  _exit(1);
}

static int run_file(const char *path) {
  current = path;
  FILE *f = fopen(path, "rb");
  if (!f) {
    perror(path);
    return 1;
  }
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  uint8_t *buf = static_cast<uint8_t *>(malloc(n > 0 ? static_cast<size_t>(n) : 1));
  size_t got = n > 0 ? fread(buf, 1, static_cast<size_t>(n), f) : 0;
  fclose(f);
  LLVMFuzzerTestOneInput(buf, got);
  free(buf);
  return 0;
}

static int run_path(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    perror(path);
    return 1;
  }
  if (!S_ISDIR(st.st_mode)) return run_file(path);
  DIR *d = opendir(path);
  if (!d) return 1;
  int rc = 0;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char full[4096];
    snprintf(full, sizeof full, "%s/%s", path, e->d_name);
    rc |= run_path(full);
  }
  closedir(d);
  return rc;
}

int main(int argc, char **argv) {
  atexit(exitedEarly);
  static const uint8_t edge[] = {0, 0xff, '\n', '\r', ' ', '%', '\\', 0x80};
  LLVMFuzzerTestOneInput(edge, 0);
  for (size_t i = 1; i <= sizeof edge; i++) LLVMFuzzerTestOneInput(edge, i);
  int rc = 0, files = 0;
  for (int i = 1; i < argc; i++, files++) rc |= run_path(argv[i]);
  printf("replayed %d corpus paths\n", files);
  finished = true;
  return rc;
}
