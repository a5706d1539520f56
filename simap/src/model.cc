// Lookups in a loaded model and the placing of field maps into replies.
#include "model.h"

#include <cstring>

namespace simap {

// Copies field bytes into a reply buffer and finds interfaces by exact name, the lookups returning
// pointers into the model's vectors that growing those vectors may invalidate.
void FieldMap::apply(uint8_t *buf, size_t len) const {
  for (const auto &w : writes) {
    // Testing the offset first keeps len - w.first from wrapping below zero.
    if (w.first > len || w.second.size() > len - w.first) continue;
    std::memcpy(buf + w.first, w.second.data(), w.second.size());
  }
}

const Radio *Model::find_radio(std::string_view name) const {
  for (const auto &r : radios)
    if (r.name == name) return &r;
  return nullptr;
}

const Vap *Model::find_vap(std::string_view name) const {
  for (const auto &v : vaps)
    if (v.name == name) return &v;
  return nullptr;
}

bool Model::has_iface(std::string_view name) const {
  if (find_radio(name) || find_vap(name)) return true;
  for (const auto &i : ifaces)
    if (i.name == name) return true;
  return false;
}

}  // namespace simap
