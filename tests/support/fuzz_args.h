// A fuzz input read as a command line, for the fuzz targets of the
// programs' option parsers.
#ifndef APFW_TESTS_SUPPORT_FUZZ_ARGS_H
#define APFW_TESTS_SUPPORT_FUZZ_ARGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The input split at NUL bytes into arguments after `prog`, at most
// `max_args` words in all; argv() is NULL-terminated as main() gets it
// and stays valid while the object lives.
class FuzzArgs {
 public:
  FuzzArgs(const char *prog, const uint8_t *data, size_t size, size_t max_args) {
    words_.emplace_back(prog);
    std::string cur;
    for (size_t i = 0; i < size && words_.size() < max_args; i++) {
      if (data[i] == 0) {
        words_.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(static_cast<char>(data[i]));
      }
    }
    if (!cur.empty() && words_.size() < max_args) words_.push_back(cur);
    for (auto &w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char **argv() { return argv_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char *> argv_;
};

#endif
