/* Public interface of libsvccore: event loop, buffered I/O, debug
 * logging, remote diagnostics, command interpreter and command shells.
 * Valid C and C++. */
#ifndef SVCCORE_H
#define SVCCORE_H

#ifndef SVC_EXPORT
#define SVC_EXPORT __attribute__((visibility("default")))
#endif

#include "svccore/dbg.h"
#include "svccore/diag.h"
#include "svccore/cmd.h"

/* Module families that may not be present in every build tree yet. */
#if defined(__has_include)
#if __has_include("svccore/evloop.h")
#include "svccore/evloop.h"
#endif
#if __has_include("svccore/bufio.h")
#include "svccore/bufio.h"
#endif
#if __has_include("svccore/csh.h")
#include "svccore/csh.h"
#endif
#if __has_include("svccore/cmd_input.h")
#include "svccore/cmd_input.h"
#endif
#if __has_include("svccore/interface.h")
#include "svccore/interface.h"
#endif
#if __has_include("svccore/split.h")
#include "svccore/split.h"
#endif
#endif

#endif /* SVCCORE_H */
