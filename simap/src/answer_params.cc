// Answers to the driver parameter request (GETPARAM): the 32-bit id at the
// start of the request's union, the value written back in its place. Radios
// take ids with the radio flag set; a parameter the model does not give is
// refused with EINVAL, as the driver refuses an unknown id.
#include <errno.h>
#include <string.h>

#include <linux/wireless.h>

#include "answers.h"
#include "simap/records.h"

namespace simap {

bool params_handles(unsigned long req) {
  return req == kReqGetParam;
}

Answer params_answer(const Model &m, unsigned long, void *arg, const char *name) {
  auto *wrq = static_cast<struct iwreq *>(arg);
  uint32_t id;
  memcpy(&id, &wrq->u, sizeof id);
  const std::map<uint32_t, int32_t> *params = nullptr;
  if (const Radio *r = m.find_radio(name)) {
    if (!(id & kRadioParamFlag)) return error(EINVAL);
    id &= ~kRadioParamFlag;
    params = &r->params;
  } else if (const Vap *v = m.find_vap(name)) {
    params = &v->params;
  } else {
    return kPass;
  }
  auto it = params->find(id);
  if (it == params->end()) return error(EINVAL);
  int32_t value = it->second;
  memcpy(&wrq->u, &value, sizeof value);
  return ok();
}

}  // namespace simap
