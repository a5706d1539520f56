// Fuzz target: the model loader (JSON) and the UCI-format parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "scan_reply.h"
#include <uci_standin/uci_text.h>
#include "simap/records.h"

// Feeds the same bytes to the JSON loader and, whether or not they load, to the UCI parser. Radios
// of a model that loads also go through the reply builder, at full size and at 200 bytes to reach
// truncation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  simap::Model m;
  std::string err;
  if (simap::load_model_text(text, "/nonexistent", m, err)) {
    for (const auto &r : m.radios) {
      bool t;
      (void)simap::build_scan_reply(r, simap::kScanReplyMax, &t);
      (void)simap::build_scan_reply(r, 200, &t);
    }
  }
  std::vector<simap::UciSection> sections;
  (void)simap::parse_uci_text(text, sections, err);
  return 0;
}
