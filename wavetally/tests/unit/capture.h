// Captures what a call writes to standard output and standard error.
#ifndef WAVETALLY_TESTS_CAPTURE_H
#define WAVETALLY_TESTS_CAPTURE_H

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "apfw_read.h"

struct Captured {
  std::string out;
  std::string err;
  int result = 0;
};

namespace capture_detail {
inline std::string slurp(FILE *f) {
  rewind(f);
  return read_rest(f);
}
}  // namespace capture_detail

// Runs fn() with file descriptors 1 and 2 redirected to temporary files.
template <typename F>
Captured capture(F fn) {
  fflush(stdout);
  fflush(stderr);
  FILE *o = tmpfile();
  FILE *e = tmpfile();
  int saved_out = dup(1), saved_err = dup(2);
  dup2(fileno(o), 1);
  dup2(fileno(e), 2);
  Captured c;
  c.result = fn();
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  c.out = capture_detail::slurp(o);
  c.err = capture_detail::slurp(e);
  fclose(o);
  fclose(e);
  return c;
}

#endif  // WAVETALLY_TESTS_CAPTURE_H
