/* Command input of svccore: assembling byte chunks into command lines run
 * in a root context, command files, prompts, and blocking input for
 * handlers that ask the operator for more. */
#ifndef SVCCORE_CMD_INPUT_H
#define SVCCORE_CMD_INPUT_H

#include "svccore/cmd.h"

SVC_BEGIN_DECLS

/**
 * cmdInputAdd() - feed bytes to line assembly and run complete lines
 * @root: the session's root context
 * @line: the caller's line buffer, kept across calls
 * @pos: fill position in @line, kept across calls
 * @size: size of @line; a longer line is dropped whole
 * @bytes: the bytes
 * @count: their number
 *
 * Each newline runs the line in @root (standard output pointed at the
 * root's output descriptor while it runs) and prints the prompt.  Bytes
 * after a line that made the root quit are not looked at.
 *
 * Return: the root's `quit` flag; 1 for a null context.
 */
SVC_EXPORT int cmdInputAdd(cmdContext *root, char *line, int *pos, int size, const char *bytes,
                           int count);

/**
 * cmdInputFromFile() - run the commands of a file
 * @root: the root context
 * @path: the file
 * @line: line buffer; null: an internal one of 4096 bytes
 * @size: size of @line (ignored with the internal one)
 *
 * A last line without a newline is not run.  Opening never waits: a FIFO
 * without a writer reads as an empty file.  A file that is neither a regular
 * file nor a directory (a FIFO, a socket, a device) must end within 5
 * seconds of opening and hold at most 64 KiB; otherwise, and when a signal
 * handler runs while its read waits, reading fails ("Read error from file").
 *
 * Return: 0 at the end of the file; 1 for a null context or a file that cannot
be opened; the negative read result when reading fails; the chunk's byte
count when a command set `quit`.
 */
SVC_EXPORT int cmdInputFromFile(cmdContext *root, const char *path, char *line, int size);

/**
 * cmdInputLine() - read one more line from the operator (blocking)
 * @ctx: context whose output stream's descriptor is read
 * @buf: where the bytes go; not NUL-terminated
 * @size: size of @buf
 *
 * Blocks the whole process until a line end arrives, for at most 60
 * seconds; a signal handler that runs while it waits ends the wait too.
 *
 * Return: the number of bytes read, or -1 on end of input, error, a full
 * buffer, the time limit (errno ETIMEDOUT) or a signal (errno EINTR).
 */
SVC_EXPORT int cmdInputLine(cmdContext *ctx, char *buf, int size);

/**
 * cmdInputPacket() - read a packet typed as a hexadecimal dump (blocking)
 * @ctx: context to read from, as cmdInputLine()
 * @out: where the bytes go
 * @capacity: size of @out
 *
 * Lines of an offset and up to 16 byte values; a line with fewer than 16
 * ends the packet, an empty line ends it too.  Each line is read with
 * cmdInputLine() and its time limit.
 *
 * Return: the number of bytes stored, or -1 (read failure, unparsable line or
no room).
 */
SVC_EXPORT int cmdInputPacket(cmdContext *ctx, unsigned char *out, int capacity);

/**
 * cmdPromptMake() - build the prompt for a context chain
 * @ctx: context from which the names are taken down the child links
 * @buf: where the prompt is written
 * @size: size of @buf
 *
 * "@" and the named contexts joined by ".", then a space; shortened from the
 * front (or to "...>") when it does not fit.
 */
SVC_EXPORT void cmdPromptMake(cmdContext *ctx, char *buf, int size);

/**
 * cmdAutoPrompt() - print the prompt of a root context if it wants one
 * @root: the root context
 *
 * Uses the innermost context's prompt handler when it has one.
 */
SVC_EXPORT void cmdAutoPrompt(cmdContext *root);

/**
 * cmdContextAutoPromptSet() - switch the automatic prompt on or off
 * @ctx: the context; null: cmdReferenceContext
 * @on: nonzero: on
 *
 * Switching it on prints the prompt at once.
 */
SVC_EXPORT void cmdContextAutoPromptSet(cmdContext *ctx, int on);

SVC_END_DECLS

#endif /* SVCCORE_CMD_INPUT_H */
