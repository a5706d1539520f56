// Readers of the JSON value types a model is written in: integers given as
// numbers or strings, MAC addresses, interface names, hex bytes, field maps
// and parameter tables. Each failure names the JSON path of the value.
#include "json_fields.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace simap {

// Being noreturn lets the readers below go on without a return or a fallback value after a failed
// check; parse_hex, for one, leaves its digit unset on that branch.
[[noreturn]] void fail(const std::string &path, const std::string &what) {
  throw ModelError{path + ": " + what};
}

const char *type_name(const json &j) {
  switch (j.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    case json::value_t::binary:
      return "binary";
    case json::value_t::discarded:
      return "nothing";
    default:
      // Covers signed, unsigned and floating-point numbers, so 1.5 given for an integer reads
      // "expected an integer, got a number".
      return "a number";
  }
}

// Stops at the first key outside the allowed list, so a misspelt optional field is reported
// instead of being silently ignored. The value must already be known to be an object, since only
// object iterators have keys.
void check_keys(const json &obj, const std::string &path,
                std::initializer_list<const char *> allowed) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool ok = false;
    for (const char *a : allowed) {
      if (it.key() == a) {
        ok = true;
        break;
      }
    }
    if (!ok) fail(path + "." + it.key(), "unknown field");
  }
}

const json &need_object(const json &j, const std::string &path) {
  if (!j.is_object()) fail(path, std::string("expected an object, got ") + type_name(j));
  return j;
}

const json &need_array(const json &j, const std::string &path) {
  if (!j.is_array()) fail(path, std::string("expected an array, got ") + type_name(j));
  return j;
}

// The result points into obj and lives no longer than it does. A key that is present with the
// value null gives a non-null pointer, a difference get_parent depends on.
const json *member(const json &obj, const char *key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const json &required(const json &obj, const std::string &path, const char *key) {
  const json *m = member(obj, key);
  if (!m) fail(path + "." + key, "missing");
  return *m;
}

// Integers: JSON numbers (integral) or strings "0x1F" / "31".
long long get_int(const json &j, const std::string &path, long long lo, long long hi) {
  long long v = 0;
  if (j.is_number_integer() || j.is_number_unsigned()) {
    if (j.is_number_unsigned()) {
      unsigned long long u = j.get<unsigned long long>();
      // Must come before the cast: 18446744073709551615 would turn into -1 and pass the final
      // check wherever lo is negative.
      if (u > static_cast<unsigned long long>(hi)) fail(path, "out of range");
      v = static_cast<long long>(u);
    } else {
      v = j.get<long long>();
    }
  } else if (j.is_string()) {
    const std::string &s = j.get_ref<const std::string &>();
    if (s.empty()) fail(path, "expected an integer, got an empty string");
    // strtoll reports overflow only through errno and never clears it, so an older error would
    // otherwise reject a good value.
    errno = 0;
    char *end = nullptr;
    v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') fail(path, "expected an integer, got \"" + s + "\"");
  } else {
    fail(path, std::string("expected an integer, got ") + type_name(j));
  }
  if (v < lo || v > hi) {
    fail(path, "out of range (" + std::to_string(lo) + ".." + std::to_string(hi) + ")");
  }
  return v;
}

std::string get_string(const json &j, const std::string &path) {
  if (!j.is_string()) fail(path, std::string("expected a string, got ") + type_name(j));
  return j.get<std::string>();
}

bool get_bool(const json &j, const std::string &path) {
  if (!j.is_boolean()) fail(path, std::string("expected true or false, got ") + type_name(j));
  return j.get<bool>();
}

// Spaces and colons are dropped wherever they stand, even inside a byte, and the remaining digits
// are paired: "0a:1F" gives 10, 31. An empty string gives an empty vector.
std::vector<uint8_t> parse_hex(const std::string &s, const std::string &path) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : s) {
    if (c == ' ' || c == ':') continue;
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) fail(path, "odd number of hex digits");
  for (size_t i = 0; i < digits.size(); i += 2) {
    unsigned v = 0;
    for (size_t k = 0; k < 2; ++k) {
      char c = digits[i + k];
      unsigned d;
      if (c >= '0' && c <= '9')
        d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<unsigned>(c - 'A' + 10);
      else
        fail(path, std::string("not a hex digit: '") + c + "'");
      v = v * 16 + d;
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

std::vector<uint8_t> get_hex(const json &j, const std::string &path) {
  return parse_hex(get_string(j, path), path);
}

Mac get_mac(const json &j, const std::string &path, bool iface) {
  std::string s = get_string(j, path);
  Mac m{};
  bool ok = s.size() == 17;
  // Every third position (2, 5, 8, 11, 14) must be a colon and the others hex digits. The strict
  // form is what lets the loop below take byte i from offset i * 3 without further checks.
  for (size_t i = 0; ok && i < 17; ++i) {
    ok = (i % 3 == 2) ? s[i] == ':' : std::isxdigit(static_cast<unsigned char>(s[i])) != 0;
  }
  if (!ok) fail(path, "expected a MAC address \"xx:xx:xx:xx:xx:xx\", got \"" + s + "\"");
  for (size_t i = 0; i < 6; ++i) {
    m[i] = static_cast<uint8_t>(std::strtoul(s.substr(i * 3, 2).c_str(), nullptr, 16));
  }
  if (iface) {
    // The lowest bit of the first byte marks a group address: 01:... and the broadcast address are
    // refused, 02:... is accepted.
    if (m[0] & 1) fail(path, "a multicast address cannot be an interface address");
    bool zero = true;
    for (uint8_t b : m) zero = zero && b == 0;
    if (zero) fail(path, "the all-zero address cannot be an interface address");
  }
  return m;
}

std::string get_ifname(const json &j, const std::string &path) {
  std::string s = get_string(j, path);
  // Linux keeps names in 16 bytes including the NUL, hence 15.
  if (s.empty() || s.size() > 15) fail(path, "interface name must have 1 to 15 characters");
  if (s == "." || s == "..") fail(path, "not an interface name");
  for (unsigned char c : s) {
    // Read as unsigned, so the last test refuses DEL and every non-ASCII byte.
    if (c <= ' ' || c == '/' || c == ':' || c >= 0x7F) {
      fail(path, "interface name \"" + s + "\" has a character Linux refuses");
    }
  }
  return s;
}

namespace {

// T alone sets the width of the field, so callers name it explicitly and cast the range-checked
// value to it.
template <typename T>
void put_le(std::vector<uint8_t> &b, T v) {
  uint8_t tmp[sizeof(T)];
  std::memcpy(tmp, &v, sizeof(T));  // native order
  b.insert(b.end(), tmp, tmp + sizeof(T));
}

}  // namespace

// Turns {"u32@124": 7} into a write of 4 bytes at offset 124. The limit is the size of the reply,
// and end becomes the highest offset past any write, 128 here.
FieldMap get_fieldmap(const json &j, const std::string &path, size_t limit) {
  need_object(j, path);
  FieldMap fm;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string &key = it.key();
    std::string fpath = path + "." + key;
    size_t at = key.find('@');
    if (at == std::string::npos) fail(fpath, "field key must be TYPE@OFFSET (e.g. \"u32@124\")");
    std::string type = key.substr(0, at);
    std::string off_s = key.substr(at + 1);
    char *end = nullptr;
    errno = 0;
    unsigned long off = std::strtoul(off_s.c_str(), &end, 0);
    // strtoul accepts a minus sign and wraps the value round, so it is refused by hand.
    if (off_s.empty() || errno != 0 || *end != '\0' || off_s[0] == '-') {
      fail(fpath, "bad offset \"" + off_s + "\"");
    }
    std::vector<uint8_t> bytes;
    const json &v = it.value();
    if (type == "u8") {
      put_le<uint8_t>(bytes, static_cast<uint8_t>(get_int(v, fpath, 0, 0xFF)));
    } else if (type == "s8") {
      put_le<int8_t>(bytes, static_cast<int8_t>(get_int(v, fpath, -128, 127)));
    } else if (type == "u16") {
      put_le<uint16_t>(bytes, static_cast<uint16_t>(get_int(v, fpath, 0, 0xFFFF)));
    } else if (type == "s16") {
      put_le<int16_t>(bytes, static_cast<int16_t>(get_int(v, fpath, -32768, 32767)));
    } else if (type == "u32") {
      put_le<uint32_t>(bytes, static_cast<uint32_t>(get_int(v, fpath, 0, 0xFFFFFFFFLL)));
    } else if (type == "s32") {
      put_le<int32_t>(bytes, static_cast<int32_t>(get_int(v, fpath, INT32_MIN, INT32_MAX)));
    } else if (type == "u64" || type == "s64") {
      // Values above INT64_MAX do not fit the long long of get_int, so unsigned numbers and
      // strings are read here directly. Whatever is left, such as a negative number or a wrong
      // type, goes to get_int for its range check and message.
      if (type == "u64" && v.is_number_unsigned()) {
        put_le<uint64_t>(bytes, v.get<uint64_t>());
      } else if (type == "u64" && v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
        errno = 0;
        char *e2 = nullptr;
        unsigned long long u = std::strtoull(s.c_str(), &e2, 0);
        if (s.empty() || errno != 0 || *e2 != '\0' || s[0] == '-') {
          fail(fpath, "expected an unsigned 64-bit integer");
        }
        put_le<uint64_t>(bytes, u);
      } else {
        long long lo = type == "u64" ? 0 : INT64_MIN;
        put_le<int64_t>(bytes, static_cast<int64_t>(get_int(v, fpath, lo, INT64_MAX)));
      }
    } else if (type == "hex") {
      bytes = get_hex(v, fpath);
    } else {
      fail(fpath,
           "unknown field type \"" + type + "\" (u8, u16, u32, u64, s8, s16, s32, s64, hex)");
    }
    // Testing off first keeps limit - off from wrapping. With a limit of 264, a u32 at 260 fits
    // and one at 262 is refused, as 4 > 2.
    if (off > limit || bytes.size() > limit - off) {
      fail(fpath, "does not fit the " + std::to_string(limit) + "-byte reply");
    }
    // Has to precede the next statement, which moves bytes away.
    fm.end = std::max(fm.end, static_cast<size_t>(off) + bytes.size());
    fm.writes.emplace_back(static_cast<size_t>(off), std::move(bytes));
  }
  return fm;
}

// Ids use C notation too, so "0x72" and "114" are the same id and the one visited later wins.
// params_answer strips the radio flag before its lookup, so a radio's ids have to be written
// without it.
std::map<uint32_t, int32_t> get_params(const json &j, const std::string &path) {
  need_object(j, path);
  std::map<uint32_t, int32_t> out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::string ppath = path + "." + it.key();
    const std::string &k = it.key();
    char *end = nullptr;
    errno = 0;
    unsigned long id = std::strtoul(k.c_str(), &end, 0);
    if (k.empty() || errno != 0 || *end != '\0' || k[0] == '-' || id > 0xFFFFFFFFul) {
      fail(ppath, "parameter id must be a number");
    }
    // The range spans signed and unsigned 32-bit values, so a setting can be written either way:
    // 0xFFFFFFFF and -1 are both stored as -1.
    long long v = get_int(it.value(), ppath, INT32_MIN, 0xFFFFFFFFLL);
    out[static_cast<uint32_t>(id)] = static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  return out;
}

// Keeps three cases apart: no "parent" key gives the caller's default, an explicit null gives no
// parent even if there is a default, and a string is used as given.
std::optional<std::string> get_parent(const json &obj, const std::string &path,
                                      std::optional<std::string> dflt) {
  const json *p = member(obj, "parent");
  if (!p) return dflt;
  if (p->is_null()) return std::nullopt;
  return get_string(*p, path + ".parent");
}

}  // namespace simap
