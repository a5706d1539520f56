// Reading whole streams and files into strings, for the unit tests of
// several parts.
#ifndef APFW_TESTS_SUPPORT_APFW_READ_H
#define APFW_TESTS_SUPPORT_APFW_READ_H

#include <stdio.h>

#include <string>

// Everything from the current position of `fp` to its end; the stream
// stays open and owned by the caller.
inline std::string read_rest(FILE *fp) {
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
  return s;
}

// The whole content of the file at `path` into `*out`; false, with `*out`
// left as it was, where the file cannot be opened.
inline bool read_file(const std::string &path, std::string *out) {
  FILE *fp = fopen(path.c_str(), "r");
  if (!fp) return false;
  *out = read_rest(fp);
  fclose(fp);
  return true;
}

#endif  // APFW_TESTS_SUPPORT_APFW_READ_H
