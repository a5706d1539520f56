// The UCI text format of a "wireless" configuration: reading and writing.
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

// Writes sections in the same format, every section named and every value
// single-quoted (an embedded quote as '\''), as the real uci tool reads it.
std::string format_uci_text(const std::vector<UciSection> &sections);

}  // namespace simap

#endif  // SIMAP_UCI_TEXT_H
