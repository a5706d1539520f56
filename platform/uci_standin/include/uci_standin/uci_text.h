// The UCI text format of a configuration file: its sections and options,
// reading and writing.
#ifndef UCI_STANDIN_UCI_TEXT_H
#define UCI_STANDIN_UCI_TEXT_H

#include <string>
#include <string_view>
#include <vector>

namespace uci_standin {

/**
 * struct UciOption - one option or list of a section
 * @name:    option name
 * @values:  its value (one) or the list's values
 * @is_list: written as "list" lines
 */
struct UciOption {
  std::string name;
  std::vector<std::string> values;
  bool is_list = false;
};

/**
 * struct UciSection - one "config TYPE 'NAME'" block
 * @type:    section type
 * @name:    section name
 * @options: its options in file order
 */
struct UciSection {
  std::string type;
  std::string name;
  std::vector<UciOption> options;
};

// Parses a UCI-format configuration ("config TYPE 'NAME'", "option K 'V'",
// "list K 'V'"), appending its sections to out. On failure returns false
// with "line N: ..." in err.
bool parse_uci_text(std::string_view text, std::vector<UciSection> &out, std::string &err);

// Writes sections in the same format, every section named and every value
// single-quoted (an embedded quote as '\''), as the real uci tool reads it.
std::string format_uci_text(const std::vector<UciSection> &sections);

}  // namespace uci_standin

#endif  // UCI_STANDIN_UCI_TEXT_H
