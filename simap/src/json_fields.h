// Readers of the JSON value types a model is written in, shared by the
// schema walk. Each reader checks its value and, on a bad one, throws a
// ModelError whose text starts with the JSON path given ("$.radios[1].mac:").
#ifndef SIMAP_JSON_FIELDS_H
#define SIMAP_JSON_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model.h"

namespace simap {

using json = nlohmann::ordered_json;

// A refused model: the message names the field.
struct ModelError {
  std::string msg;
};

// Throws ModelError{path + ": " + what}.
[[noreturn]] void fail(const std::string &path, const std::string &what);

// The JSON type of j in words ("a string", "an array", ...).
const char *type_name(const json &j);
// Refuses any key of obj that is not in allowed.
void check_keys(const json &obj, const std::string &path,
                std::initializer_list<const char *> allowed);
// j itself; anything but an object (need_object) or an array (need_array) is
// an error.
const json &need_object(const json &j, const std::string &path);
const json &need_array(const json &j, const std::string &path);
// The member key of obj, or null.
const json *member(const json &obj, const char *key);
// The member key of obj; missing is an error.
const json &required(const json &obj, const std::string &path, const char *key);

// An integer in lo..hi, given as a JSON number or a string ("0x1F", "31").
long long get_int(const json &j, const std::string &path, long long lo, long long hi);
std::string get_string(const json &j, const std::string &path);
bool get_bool(const json &j, const std::string &path);
// Hex digits, spaces and colons ignored between byte pairs.
std::vector<uint8_t> parse_hex(const std::string &s, const std::string &path);
std::vector<uint8_t> get_hex(const json &j, const std::string &path);
// "xx:xx:xx:xx:xx:xx"; iface: refuse multicast and all-zero addresses.
Mac get_mac(const json &j, const std::string &path, bool iface);
// A name Linux accepts for an interface (1 to 15 characters).
std::string get_ifname(const json &j, const std::string &path);
// A field map ({"u32@124": 7, "hex@512": "c4c5"}) of a reply of limit bytes.
FieldMap get_fieldmap(const json &j, const std::string &path, size_t limit);
// Driver parameters: decimal id strings to 32-bit values.
std::map<uint32_t, int32_t> get_params(const json &j, const std::string &path);
// The "parent" member of obj: absent gives dflt, null gives no file.
std::optional<std::string> get_parent(const json &obj, const std::string &path,
                                      std::optional<std::string> dflt);

}  // namespace simap

#endif  // SIMAP_JSON_FIELDS_H
