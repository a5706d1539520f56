// Fuzz target: the read of a VAP's parent file (/sys/class/net/<vap>/parent)
// and its comparison with a radio's name. The input up to its first NUL byte
// is the radio's name (at most 15 characters; "wifi0" without a NUL), the
// rest the file's bytes.
#include <string.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "wavetally.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  std::string radio = "wifi0";
  const uint8_t *file = data;
  if (nul) {
    radio.assign(
        reinterpret_cast<const char *>(data),
        static_cast<size_t>(nul - data) < WT_IFNAME_LEN - 1 ? nul - data : WT_IFNAME_LEN - 1);
    file = nul + 1;
  }
  std::vector<char> bytes(file, data + size);
  bytes.push_back('\0');  // fmemopen needs a buffer of at least one byte
  size_t len = bytes.size() - 1;
  FILE *fp = fmemopen(bytes.data(), len ? len : 1, "r");
  if (!fp) return 0;
  if (!len) fgetc(fp);  // an empty file: the one byte is already read
  int named = wt_parent_names_radio(fp, radio.c_str());
  fclose(fp);
  if (named != 0 && named != 1) abort();
  // A file that starts with the radio name's first five characters, none a
  // line end, names it.
  if (radio.size() >= 5 && len >= 5 && memcmp(file, radio.data(), 5) == 0 &&
      !memchr(file, '\n', 5) && !named)
    abort();
  return 0;
}
