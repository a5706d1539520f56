// Names of socket requests and errno values, as a model's faults write them.
#ifndef SIMAP_NAMES_H
#define SIMAP_NAMES_H

#include <string_view>

namespace simap {

// Request name ("SIOCSIWSCAN") or number text to a request number.
bool request_from_name(std::string_view name, unsigned long &out);
// Errno name ("EBUSY") to a number.
bool errno_from_name(std::string_view name, int &out);

}  // namespace simap

#endif  // SIMAP_NAMES_H
