/* Command interpreter of svccore: in-place word functions and text
 * escapes, command contexts, menus with help, command output, and the
 * built-in `exit` and `dbg` commands. */
#ifndef SVCCORE_CMD_H
#define SVCCORE_CMD_H

#include <stdarg.h>
#include <stdio.h>

#include "svccore/dbg.h"

SVC_BEGIN_DECLS

/* ---- Command words and text escapes ----
 * A word is a maximal run of graphic bytes (0x21..0x7E); positions are
 * pointers into the caller's text (returned non-const like strchr). */

/**
 * cmdIsWord() - whether a word starts at a position
 * @pos: position in a text; may be null
 *
 * Return: 1 when the byte there is graphic (0x21 to 0x7E), else 0 (0 for null).
 */
SVC_EXPORT int cmdIsWord(const char *pos);

/**
 * cmdWordLen() - length of the word at a position
 * @pos: position in a text; not null
 *
 * Return: the number of graphic bytes from @pos on (0 at a separator).
 */
SVC_EXPORT int cmdWordLen(const char *pos);

/**
 * cmdWordDigits() - whether the word at a position is a decimal number
 * @pos: position; may be null
 *
 * Return: 1 for a non-empty word of digits only, else 0.
 */
SVC_EXPORT int cmdWordDigits(const char *pos);

/**
 * cmdWordEq() - compare the word at a position with a word
 * @pos: position; may be null
 * @word: text whose first word is compared; may be null
 *
 * Exact, case-sensitive comparison of whole words.
 *
 * Return: 1 when equal, 0 otherwise (also when either is null or empty).
 */
SVC_EXPORT int cmdWordEq(const char *pos, const char *word);

/**
 * cmdWordFirst() - the first word of a text
 * @text: the text; may be null
 *
 * Return: the position of its first word, or of its end; null for null.
 */
SVC_EXPORT char *cmdWordFirst(const char *text);

/**
 * cmdWordNext() - the word after the one at a position
 * @pos: position; may be null
 *
 * Skips the word at @pos and the separators after it.
 *
 * Return: the next word's position, or the end; null for null.
 */
SVC_EXPORT char *cmdWordNext(const char *pos);

/**
 * cmdWordNth() - word number n of a text
 * @text: the text; may be null
 * @n: 0 for the first word; n <= 0 gives the first
 *
 * Return: its position, or the text's end when there are fewer words; an empty
static text for a null @text.
 */
SVC_EXPORT char *cmdWordNth(const char *text, int n);

/**
 * cmdWordCopy() - copy the word at a position into a buffer
 * @dst: destination, NUL-terminated
 * @pos: position; null gives an empty destination
 * @size: size of @dst
 *
 * Return: 0 when the whole word fitted, 1 when it was cut or @size is below 1
(nothing written then).
 */
SVC_EXPORT int cmdWordCopy(char *dst, const char *pos, int size);

/**
 * cmdGetCurrArgNullTerm() - copy the argument word at a position
 * @pos: position; null writes nothing
 * @dst: destination, NUL-terminated
 * @size: size of @dst
 *
 * cmdWordCopy() with its first arguments swapped.
 *
 * Return: 0 when the word fitted; 1 when it was cut, for a size below 1 or for
a null position.
 */
SVC_EXPORT int cmdGetCurrArgNullTerm(const char *pos, char *dst, int size);

/**
 * cmdWordDup() - copy the word at a position to the heap
 * @pos: position; not null
 *
 * Return: a new heap text (the caller frees it), or null when memory runs out.
 */
SVC_EXPORT char *cmdWordDup(const char *pos);

/**
 * cmdLineDup() - copy the rest of the line to the heap
 * @pos: position; may be null
 *
 * Up to the first NUL or newline, without trailing non-graphic bytes
 * (leading ones stay).
 *
 * Return: a new heap text (the caller frees it), or null when memory runs out. ("" for null)
 */
SVC_EXPORT char *cmdLineDup(const char *pos);

/**
 * isWordEnd() - whether a character ends a beacon field
 * @c: the character
 * @beacon: the field terminator chosen by the caller (not NUL)
 *
 * Return: 1 for @beacon, NUL or newline, else 0.
 */
SVC_EXPORT int isWordEnd(int c, int beacon);

/**
 * cmdWordLenWithBeacon() - length of a beacon field
 * @text: start of the field; may be null
 * @beacon: the terminator (not NUL)
 *
 * Return: the number of characters before the field ends (0 for null).
 */
SVC_EXPORT int cmdWordLenWithBeacon(const char *text, int beacon);

/**
 * cmdWordNextWithBeacon() - the position after a beacon field
 * @text: start of the field; may be null
 * @beacon: the terminator (not NUL)
 *
 * Return: the position just after the ending @beacon, or of the NUL or newline
that ended the field; null for null.
 */
SVC_EXPORT char *cmdWordNextWithBeacon(const char *text, int beacon);

/**
 * isValidPhoneNumber() - check a phone number text
 * @text: the number, ended by "/", NUL or newline; may be null
 *
 * Digits, "(", ")", "*", "#", space and "-" are allowed.
 *
 * Return: 1 when valid (also for null or empty), else 0.
 */
SVC_EXPORT int isValidPhoneNumber(const char *text);

/* Results of the Dup functions are heap blocks freed by the caller with
 * free(); null when memory runs out. */

/**
 * cmdDupEncodeHex() - bytes as upper-case hexadecimal
 * @bytes: the bytes; may be null
 * @count: their number
 *
 * Return: a new heap text of 2 x @count digits ("" for null or @count <= 0;
the caller frees it), or null when memory runs out.
 */
SVC_EXPORT char *cmdDupEncodeHex(const void *bytes, int count);

/**
 * cmdDupEscapeHex() - a text as upper-case hexadecimal
 * @text: the text, without its NUL; may be null
 *
 * Return: a new heap text (the caller frees it), or null when memory runs out.
 */
SVC_EXPORT char *cmdDupEscapeHex(const char *text);

/**
 * cmdDupUnescapeHex() - decode a leading run of hexadecimal digits
 * @text: the digits (either case); not null
 *
 * Pairs are decoded high nibble first; a last unpaired digit is ignored.
 * The result may hold NUL bytes; its length is half the digit count.
 *
 * Return: a new heap block of the bytes followed by a NUL (the caller frees it),
or null when memory runs out.
 */
SVC_EXPORT char *cmdDupUnescapeHex(const char *text);

/**
 * cmdDupEscapeC() - a text with C-style escapes
 * @text: the text; may be null
 *
 * A backslash is doubled; bytes outside 0x20 to 0x7E become a backslash
 * and three octal digits.
 *
 * Return: a new heap text (the caller frees it), or null when memory runs out.
 */
SVC_EXPORT char *cmdDupEscapeC(const char *text);

/**
 * cmdDupUnescapeC() - decode C-style escapes
 * @text: the text; null counts as ""
 *
 * Reverses cmdDupEscapeC() exactly; an unknown escape is kept as written.
 *
 * Return: a new heap text (the caller frees it), or null when memory runs out.
 */
SVC_EXPORT char *cmdDupUnescapeC(const char *text);

/**
 * cmdEscapeXmlChar() - the XML form of one byte
 * @out: at least 7 bytes; NUL-terminated
 * @byte: the byte
 *
 * Entities for the five special characters, "&#N;" for control bytes;
 * NUL, 0xFE and 0xFF give nothing.
 *
 * Return: the number of characters written.
 */
SVC_EXPORT int cmdEscapeXmlChar(char *out, int byte);

/**
 * cmdUnescapeXmlChar() - decode one unit of XML text
 * @out: at least 2 bytes; NUL-terminated
 * @in: position in the input
 *
 * Decimal references and the five named entities are decoded; anything
 * else, an unknown entity included, is copied as it is.
 *
 * Return: the number of input bytes consumed; 0 at the end of the input.
 */
SVC_EXPORT int cmdUnescapeXmlChar(char *out, const char *in);

/**
 * cmdEscapeXmlLength() - length of the XML-escaped form of a text
 * @text: the text; may be null
 *
 * Return: the length, up to the first byte that escapes to nothing (0 for null).
 */
SVC_EXPORT int cmdEscapeXmlLength(const char *text);

/**
 * cmdUnescapeXmlLength() - number of characters of the unescaped form
 * @text: XML text; may be null
 *
 * Return: that number (0 for null).
 */
SVC_EXPORT int cmdUnescapeXmlLength(const char *text);

/**
 * cmdDupEscapeXml() - a text in XML-escaped form
 * @text: the text; null counts as ""
 *
 * Return: a new heap text (the caller frees it), or null when memory runs out.
 */
SVC_EXPORT char *cmdDupEscapeXml(const char *text);

/**
 * cmdDupUnescapeXml() - decode XML entities of a text
 * @text: XML text; null counts as ""
 *
 * A reference to 0 puts a NUL into the middle of the result.
 *
 * Return: a new heap text (the caller frees it), or null when memory runs out.
 */
SVC_EXPORT char *cmdDupUnescapeXml(const char *text);

/* ---- Contexts and menus ---- */
typedef struct cmdContext cmdContext;
typedef struct cmdMenuItem cmdMenuItem;
typedef struct cmdEnv cmdEnv; /* one session storage area (opaque) */

/* Item handler: the child context created for the command and the
 * argument position (just after the command word). Result ignored. */
typedef void (*cmdHandler)(cmdContext *ctx, char *arg);
typedef void (*cmdPromptHandler)(cmdContext *innermost);
typedef void (*cmdExitHandler)(cmdContext *ctx);

struct cmdContext {
  cmdContext *parent;      /* null for a root */
  cmdContext *child;       /* active nested context */
  char *name;              /* heap copy of the command word */
  const cmdMenuItem *item; /* item that created the context */
  const cmdMenuItem *menu; /* where the next word is looked up */
  cmdHandler handler;      /* the item's handler */
  int depth;               /* running calls of handler */
  int entered;             /* stays active until quit */
  int autoPrompt;
  cmdPromptHandler promptHandler;
  int discarding;
  int quit;
  FILE *outFile;        /* null: standard output */
  int outFd;            /* <= 0: none */
  dbgOutput *debugFork; /* "dbg here" fork, or null */
  cmdEnv *env;          /* session storage (root only) */
  cmdExitHandler exitHandler;
};

/* Menus are arrays of items ended by an item whose name is null.
 * Special names: ".empty", ".wildcard", ".entry". */
struct cmdMenuItem {
  const char *name;
  cmdHandler handler;
  const cmdMenuItem *submenu;
  const char *const *help; /* lines ended by a null pointer, or null */
};

#define CMD_MAIN_MENU_SLOTS 400

typedef struct cmdState {
  int initialised;
  dbgModule *mod; /* module `cmd` */
} cmdState;

SVC_EXPORT extern cmdState cmdS;
SVC_EXPORT extern cmdContext cmdReferenceContext;
SVC_EXPORT extern cmdMenuItem cmdMainMenu[CMD_MAIN_MENU_SLOTS + 1];

/**
 * cmdInit() - set up the command interpreter
 *
 * Looks up the `cmd` log module and makes standard output line-buffered.
 * Idempotent.
 */
SVC_EXPORT void cmdInit(void);

/**
 * cmdContextCreate() - make a new context as a copy of a template
 * @tmpl: template copied field by field; null: cmdReferenceContext
 *
 * Return: the new heap context (destroy it with cmdContextDestroy()), or null
when memory runs out.
 */
SVC_EXPORT cmdContext *cmdContextCreate(const cmdContext *tmpl);

/**
 * cmdContextDestroy() - destroy a context and its children
 * @ctx: the context; null does nothing
 *
 * Children first; calls the exit handler, cancels the debug fork and frees
 * the name, the session storage and the record.
 */
SVC_EXPORT void cmdContextDestroy(cmdContext *ctx);

/**
 * cmdContextMenuSet() - set the menu in which the next word is looked up
 * @ctx: the context; null: cmdReferenceContext
 * @menu: the menu; kept by pointer
 */
SVC_EXPORT void cmdContextMenuSet(cmdContext *ctx, const cmdMenuItem *menu);

/**
 * cmdContextCommandNameSet() - name a context (shown in the prompt)
 * @ctx: the context; null: cmdReferenceContext
 * @pos: position of the word that becomes the name
 *
 * Return: the new name (owned by the context), or null when memory runs out.
 */
SVC_EXPORT char *cmdContextCommandNameSet(cmdContext *ctx, const char *pos);

/**
 * cmdContextOutFdSet() - set the descriptor standard output points at while a line runs
 * @ctx: the context; null: cmdReferenceContext
 * @fd: the descriptor; 0 or less: none
 */
SVC_EXPORT void cmdContextOutFdSet(cmdContext *ctx, int fd);

/**
 * cmdContextOutFileSet() - set the context's output stream
 * @ctx: the context; null: cmdReferenceContext
 * @stream: the stream (not owned); null: standard output
 *
 * Cancels the context's "dbg here" debug fork.
 */
SVC_EXPORT void cmdContextOutFileSet(cmdContext *ctx, FILE *stream);

/**
 * cmdContextOutFileGet() - the context's output stream
 * @ctx: the context; null: cmdReferenceContext
 *
 * Return: its stream, or standard output when it has none.
 */
SVC_EXPORT FILE *cmdContextOutFileGet(cmdContext *ctx);

/**
 * cmdContextExitHandlerSet() - set the function called when the context is destroyed
 * @ctx: the context; null: cmdReferenceContext
 * @fn: the handler; may be null
 */
SVC_EXPORT void cmdContextExitHandlerSet(cmdContext *ctx, cmdExitHandler fn);

/**
 * cmdContextPromptHandlerSet() - set the function that prints the prompt
 * @ctx: the context; null: cmdReferenceContext
 * @fn: called with the innermost context instead of the standard prompt
 */
SVC_EXPORT void cmdContextPromptHandlerSet(cmdContext *ctx, cmdPromptHandler fn);

/**
 * cmdContextEnvGet() - per-session storage area of a key
 * @ctx: any context of the session (its root holds the areas)
 * @key: the caller's key
 * @size: bytes of a new area (used only when the area is created)
 *
 * The area is zero-filled when created and lives until the root is
 * destroyed or cmdContextEnvDestroy() frees it.
 *
 * Return: the area, or null for a null context or when memory runs out.
 */
SVC_EXPORT void *cmdContextEnvGet(cmdContext *ctx, int key, int size);

/**
 * cmdContextEnvDestroy() - free a session storage area
 * @ctx: any context of the session
 * @key: the key; no area: nothing
 */
SVC_EXPORT void cmdContextEnvDestroy(cmdContext *ctx, int key);

/**
 * cmdv() - write formatted command output (va_list form)
 * @ctx: the context; null: cmdReferenceContext
 * @fmt: printf format
 * @ap: its arguments
 *
 * Formats into 1024 bytes (longer output is cut), writes to the context's
 * stream, sends the same text to the remote diagnostic log and flushes.  No
 * newline is added.
 *
 * Return: the result of flushing the stream.
 */
SVC_EXPORT int cmdv(cmdContext *ctx, const char *fmt, va_list ap) SVC_PRINTF(2, 0);

/**
 * cmdf() - write formatted command output
 * @ctx: the context; null: cmdReferenceContext
 * @fmt: printf format
 * @...: its arguments
 *
 * As cmdv().
 *
 * Return: as cmdv().
 */
SVC_EXPORT int cmdf(cmdContext *ctx, const char *fmt, ...) SVC_PRINTF(2, 3);

/**
 * cmdMenu() - dispatch a command line down the menu tree
 * @ctx: the context (a root, or the child of a menu item); its innermost active child interprets
 * the line
 * @line: the line; looked at in place
 *
 * Each word selects an item; an item with a submenu and no further words
 * stays entered until `q`.  Unknown words are reported to the context.  Also
 * the handler of menu-opening items.
 */
SVC_EXPORT void cmdMenu(cmdContext *ctx, char *line);

/**
 * cmdMenuAdd() - add an item to a menu
 * @menu: the caller's menu, @capacity usable slots and a terminator
 * @capacity: number of usable slots
 * @item: copied by value; the texts and menus it points to must outlive the menu
 *
 * Return: 0 when added, 1 when the menu is full.
 */
SVC_EXPORT int cmdMenuAdd(cmdMenuItem *menu, int capacity, const cmdMenuItem *item);

/**
 * cmdMainMenuAdd() - add an item to the main menu
 * @item: as for cmdMenuAdd()
 *
 * Return: 0 when added, 1 when the 400 slots are taken.
 */
SVC_EXPORT int cmdMainMenuAdd(const cmdMenuItem *item);

/**
 * cmdMenuDiag() - run a command line in cmdReferenceContext
 * @line: the line; looked at in place
 *
 * Flushes standard output afterwards.
 */
SVC_EXPORT void cmdMenuDiag(char *line);

/**
 * cmdDebugHere() - copy debug lines to a session, or stop
 * @ctx: any context of the session (its root holds the fork)
 * @on: nonzero: fork the debug output to the root's stream; zero: cancel
 *
 * Return: 0 on success (also when already on); 1 when the fork could not be made.
 */
SVC_EXPORT int cmdDebugHere(cmdContext *ctx, int on);

/**
 * cmdHelpShort() - the `h` command: first help line of each item
 * @ctx: the child context created for the command
 * @arg: argument position in the command line
 *
 * Lists the menu in which `h` was found, or only the item named by the
 * argument ("No command: ..." when there is none).
 */
SVC_EXPORT void cmdHelpShort(cmdContext *ctx, char *arg);

/**
 * cmdHelpLong() - the `help` command: every help line of each item
 * @ctx: the child context created for the command
 * @arg: argument position in the command line
 *
 * As cmdHelpShort(), with every line between two rulers.
 */
SVC_EXPORT void cmdHelpLong(cmdContext *ctx, char *arg);

/**
 * cmdQuit() - the `q` command: leave the entered menu, or the session
 * @ctx: the child context created for the command
 * @arg: argument position in the command line
 *
 * Sets the `quit` flag of the parent context; at the top level that ends the
 * session.
 */
SVC_EXPORT void cmdQuit(cmdContext *ctx, char *arg);

/**
 * cmdNull() - a handler that does nothing
 * @ctx: the child context created for the command
 * @arg: argument position in the command line
 */
SVC_EXPORT void cmdNull(cmdContext *ctx, char *arg);
SVC_EXPORT extern const char *const cmdHelpShortHelp[];
SVC_EXPORT extern const char *const cmdHelpLongHelp[];
SVC_EXPORT extern const char *const cmdQuitHelp[];

/* ---- Built-in commands: exit and the dbg menu ---- */

/**
 * cmdExit() - the `exit` command: end the process
 * @ctx: the child context created for the command
 * @arg: optional exit status (atol; 0 without)
 *
 * Writes "Exit server!" and exits; does not return.
 */
SVC_EXPORT void cmdExit(cmdContext *ctx, char *arg);

/**
 * cmdDbgStatus() - the `dbg s` command: the logging status
 * @ctx: the child context created for the command
 * @arg: argument position in the command line
 */
SVC_EXPORT void cmdDbgStatus(cmdContext *ctx, char *arg);

/**
 * cmdDbgLevel() - the `dbg level` command: show or set module levels
 * @ctx: the child context created for the command
 * @arg: argument position in the command line
 *
 * Without arguments lists every module; with a setting shows the module's
 * line before and after applying it.
 */
SVC_EXPORT void cmdDbgLevel(cmdContext *ctx, char *arg);

/**
 * cmdDbgHere() - the `dbg here` command: debug lines to this session
 * @ctx: the child context created for the command
 * @arg: argument position in the command line
 *
 * "-off" stops the copy.
 */
SVC_EXPORT void cmdDbgHere(cmdContext *ctx, char *arg);

/**
 * cmdDbgRedirect() - the `dbg redirect` command: debug output to a file
 * @ctx: the child context created for the command
 * @arg: argument position in the command line
 *
 * "[-a] PATH" rewrites (or appends to) a regular file or character device;
 * "-off" returns to standard error.
 */
SVC_EXPORT void cmdDbgRedirect(cmdContext *ctx, char *arg);
SVC_EXPORT extern const cmdMenuItem cmdDbgMenu[];
SVC_EXPORT extern const char *const cmdExitHelp[];
SVC_EXPORT extern const char *const cmdHelpDbgMenu[];
SVC_EXPORT extern const char *const cmdDbgHelpStatus[];
SVC_EXPORT extern const char *const cmdDbgHelpLevel[];
SVC_EXPORT extern const char *const cmdDbgHelpHere[];
SVC_EXPORT extern const char *const cmdDbgHelpRedirect[];

SVC_END_DECLS

#endif /* SVCCORE_CMD_H */
