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

#include "svccore/evloop.h"
#include "svccore/bufio.h"
#include "svccore/csh.h"
#include "svccore/cmd_input.h"
#include "svccore/interface.h"
#include "svccore/split.h"

#endif /* SVCCORE_H */
