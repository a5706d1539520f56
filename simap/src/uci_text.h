// The UCI text format of a "wireless" configuration.
#ifndef SIMAP_UCI_TEXT_H
#define SIMAP_UCI_TEXT_H

#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace simap {

// Parses a UCI-format configuration ("config TYPE 'NAME'", "option K 'V'",
// "list K 'V'"), appending its sections to out. On failure returns false
// with "line N: ..." in err.
bool parse_uci_text(std::string_view text, std::vector<UciSection> &out, std::string &err);

}  // namespace simap

#endif  // SIMAP_UCI_TEXT_H
