// Bounds of command input's waits: on the operator who is asked for one
// more line, and on a command file that is not a regular file (a FIFO, a
// socket or a device, which may never end or never send anything).
#ifndef SVCCORE_CMD_CMD_INPUT_BOUNDS_H
#define SVCCORE_CMD_CMD_INPUT_BOUNDS_H

#include <stddef.h>

inline constexpr int kCmdInputLineWaitMs = 60000;  // ms an operator has for one line
inline constexpr int kCmdFileWaitMs = 5000;        // ms from opening such a file to its end
inline constexpr size_t kCmdFileBytesMax = size_t{64} * 1024;  // bytes read from one at most

// The waits in use: the constants above; tests shorten them.
struct CmdInputBounds {
  int lineWaitMs;
  int fileWaitMs;
};
extern CmdInputBounds cmdInputBounds;

#endif  // SVCCORE_CMD_CMD_INPUT_BOUNDS_H
