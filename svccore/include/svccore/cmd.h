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
SVC_EXPORT int cmdIsWord(const char *pos);
SVC_EXPORT int cmdWordLen(const char *pos);
SVC_EXPORT int cmdWordDigits(const char *pos);
SVC_EXPORT int cmdWordEq(const char *pos, const char *word);
SVC_EXPORT char *cmdWordFirst(const char *text);
SVC_EXPORT char *cmdWordNext(const char *pos);
SVC_EXPORT char *cmdWordNth(const char *text, int n);
SVC_EXPORT int cmdWordCopy(char *dst, const char *pos, int size);
SVC_EXPORT int cmdGetCurrArgNullTerm(const char *pos, char *dst, int size);
SVC_EXPORT char *cmdWordDup(const char *pos);
SVC_EXPORT char *cmdLineDup(const char *pos);
SVC_EXPORT int isWordEnd(int c, int beacon);
SVC_EXPORT int cmdWordLenWithBeacon(const char *text, int beacon);
SVC_EXPORT char *cmdWordNextWithBeacon(const char *text, int beacon);
SVC_EXPORT int isValidPhoneNumber(const char *text);

/* Results of the Dup functions are heap blocks freed by the caller with
 * free(); null when memory runs out. */
SVC_EXPORT char *cmdDupEncodeHex(const void *bytes, int count);
SVC_EXPORT char *cmdDupEscapeHex(const char *text);
SVC_EXPORT char *cmdDupUnescapeHex(const char *text);
SVC_EXPORT char *cmdDupEscapeC(const char *text);
SVC_EXPORT char *cmdDupUnescapeC(const char *text);
SVC_EXPORT int cmdEscapeXmlChar(char *out, int byte);
SVC_EXPORT int cmdUnescapeXmlChar(char *out, const char *in);
SVC_EXPORT int cmdEscapeXmlLength(const char *text);
SVC_EXPORT int cmdUnescapeXmlLength(const char *text);
SVC_EXPORT char *cmdDupEscapeXml(const char *text);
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

SVC_EXPORT void cmdInit(void);
SVC_EXPORT cmdContext *cmdContextCreate(const cmdContext *tmpl);
SVC_EXPORT void cmdContextDestroy(cmdContext *ctx);
SVC_EXPORT void cmdContextMenuSet(cmdContext *ctx, const cmdMenuItem *menu);
SVC_EXPORT char *cmdContextCommandNameSet(cmdContext *ctx, const char *pos);
SVC_EXPORT void cmdContextOutFdSet(cmdContext *ctx, int fd);
SVC_EXPORT void cmdContextOutFileSet(cmdContext *ctx, FILE *stream);
SVC_EXPORT FILE *cmdContextOutFileGet(cmdContext *ctx);
SVC_EXPORT void cmdContextExitHandlerSet(cmdContext *ctx, cmdExitHandler fn);
SVC_EXPORT void cmdContextPromptHandlerSet(cmdContext *ctx, cmdPromptHandler fn);
SVC_EXPORT void *cmdContextEnvGet(cmdContext *ctx, int key, int size);
SVC_EXPORT void cmdContextEnvDestroy(cmdContext *ctx, int key);
SVC_EXPORT int cmdv(cmdContext *ctx, const char *fmt, va_list ap) SVC_PRINTF(2, 0);
SVC_EXPORT int cmdf(cmdContext *ctx, const char *fmt, ...) SVC_PRINTF(2, 3);
SVC_EXPORT void cmdMenu(cmdContext *ctx, char *line);
SVC_EXPORT int cmdMenuAdd(cmdMenuItem *menu, int capacity, const cmdMenuItem *item);
SVC_EXPORT int cmdMainMenuAdd(const cmdMenuItem *item);
SVC_EXPORT void cmdMenuDiag(char *line);
SVC_EXPORT int cmdDebugHere(cmdContext *ctx, int on);

/* Standard items h, help, q and the do-nothing handler. */
SVC_EXPORT void cmdHelpShort(cmdContext *ctx, char *arg);
SVC_EXPORT void cmdHelpLong(cmdContext *ctx, char *arg);
SVC_EXPORT void cmdQuit(cmdContext *ctx, char *arg);
SVC_EXPORT void cmdNull(cmdContext *ctx, char *arg);
SVC_EXPORT extern const char *const cmdHelpShortHelp[];
SVC_EXPORT extern const char *const cmdHelpLongHelp[];
SVC_EXPORT extern const char *const cmdQuitHelp[];

/* ---- Built-in commands: exit and the dbg menu ---- */
SVC_EXPORT void cmdExit(cmdContext *ctx, char *arg);
SVC_EXPORT void cmdDbgStatus(cmdContext *ctx, char *arg);
SVC_EXPORT void cmdDbgLevel(cmdContext *ctx, char *arg);
SVC_EXPORT void cmdDbgHere(cmdContext *ctx, char *arg);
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
