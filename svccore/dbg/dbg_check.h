/* The library's own log calls: the module's threshold is tested inline, so
 * a message that is not printed costs a load and a compare instead of a
 * call.  A printed message, or one for a null module (which Dbgf logs under
 * `unknown`), goes through Dbgf as before, which tests the level again. */
#ifndef SVCCORE_DBG_DBG_CHECK_H
#define SVCCORE_DBG_DBG_CHECK_H

#include "svccore/dbg.h"

#define DBGF(mod, lvl, ...)                                                        \
  do {                                                                             \
    dbgModule *const dbgfMod_ = (mod);                                             \
    if (!dbgfMod_ || dbgfMod_->level >= (lvl)) Dbgf(dbgfMod_, (lvl), __VA_ARGS__); \
  } while (0)

#endif /* SVCCORE_DBG_DBG_CHECK_H */
