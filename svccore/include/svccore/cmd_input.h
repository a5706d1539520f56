/* Command input of svccore: assembling byte chunks into command lines run
 * in a root context, command files, prompts, and blocking input for
 * handlers that ask the operator for more. */
#ifndef SVCCORE_CMD_INPUT_H
#define SVCCORE_CMD_INPUT_H

#include "svccore/cmd.h"

SVC_BEGIN_DECLS

/* Feeds `count` bytes into the caller's line buffer (`size` bytes, fill
 * position `*pos`); each complete line runs in `root`, with standard
 * output pointed at root->outFd while it runs.  Returns root->quit (1 for
 * a null context). */
SVC_EXPORT int cmdInputAdd(cmdContext *root, char *line, int *pos, int size, const char *bytes,
                           int count);
/* Runs a command file.  0 at its end; 1 null context or unreadable file;
 * negative read error; positive when a command set `quit`. */
SVC_EXPORT int cmdInputFromFile(cmdContext *root, const char *path, char *line, int size);
/* Blocking: reads one more line from the session into buf (not
 * NUL-terminated); bytes read or -1. */
SVC_EXPORT int cmdInputLine(cmdContext *ctx, char *buf, int size);
/* Blocking: reads a packet typed as a hexadecimal dump, 16 bytes a line;
 * bytes stored or -1. */
SVC_EXPORT int cmdInputPacket(cmdContext *ctx, unsigned char *out, int capacity);
SVC_EXPORT void cmdPromptMake(cmdContext *ctx, char *buf, int size);
SVC_EXPORT void cmdAutoPrompt(cmdContext *root);
SVC_EXPORT void cmdContextAutoPromptSet(cmdContext *ctx, int on);

SVC_END_DECLS

#endif /* SVCCORE_CMD_INPUT_H */
