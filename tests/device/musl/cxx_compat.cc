/*
 * The two names the static C++ library refers to that musl does not
 * define, for the simulated driver's library built against musl (see
 * cxx_compat.h): kept inside that library.
 */
#include <stdint.h>
#include <sys/random.h>

extern "C" {

/* Never "single threaded": reference counts stay atomic. */
char __libc_single_threaded = 0;

/* Only std::random_device would ask; the driver's library never does. */
uint32_t arc4random(void) {
  uint32_t v = 0;
  (void)getrandom(&v, sizeof v, 0);
  return v;
}
}
