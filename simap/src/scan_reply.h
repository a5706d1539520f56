// The scan-results reply of a radio (entries built from its neighbours, or
// the raw reply of the model).
#ifndef SIMAP_SCAN_REPLY_H
#define SIMAP_SCAN_REPLY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model.h"

namespace simap {

// Builds the scan-results reply of a radio. When cap is smaller than the
// whole reply, only the entries that fit whole are kept (raw replies are cut
// at cap) and *truncated is set.
std::vector<uint8_t> build_scan_reply(const Radio &r, size_t cap, bool *truncated);

}  // namespace simap

#endif  // SIMAP_SCAN_REPLY_H
