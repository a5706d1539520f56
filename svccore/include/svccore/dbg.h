/* Levelled debug logging of svccore.
 *
 * Every diagnostic message goes through Dbgf() with a named module and a
 * level; a message is written when the module's threshold is at least the
 * message's level.  Lines go to the main debug stream (stderr unless
 * redirected), to every forked output, and to the remote diagnostic log
 * (svccore/diag.h) when that is enabled.
 *
 * Single-threaded: call only from the event loop's thread, never from a
 * signal handler. */
#ifndef SVCCORE_DBG_H
#define SVCCORE_DBG_H

#include <stddef.h>
#include <stdio.h>

#ifndef SVC_EXPORT
#define SVC_EXPORT __attribute__((visibility("default")))
#endif
#ifndef SVC_BEGIN_DECLS
#ifdef __cplusplus
#define SVC_BEGIN_DECLS extern "C" {
#define SVC_END_DECLS }
#else
#define SVC_BEGIN_DECLS
#define SVC_END_DECLS
#endif
#endif
#ifndef SVC_PRINTF
#define SVC_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

SVC_BEGIN_DECLS

/* Named levels; any other int is a valid level too (larger = more verbose). */
enum {
  DBG_NONE = -1, /* nothing is printed, not even errors */
  DBG_ERR = 0,   /* important internal errors */
  DBG_INFO = 1,  /* important occasional events and external errors */
  DBG_DEBUG = 2, /* messages useful for debugging a particular module */
  DBG_DUMP = 3   /* even greater verbosity, e.g. packet dumps */
};

#define DBG_HASH_BUCKETS 256

/* One named log module; created on first lookup, never freed. */
typedef struct dbgModule {
  char *name;                 /* own heap copy; compared case-sensitively */
  int hash;                   /* bucket number 0..255 */
  int level;                  /* threshold */
  struct dbgModule *hashNext; /* next in the same bucket */
  struct dbgModule *next;     /* next in creation order */
} dbgModule;

/* One output destination; the main output is the sentinel of a circular
 * doubly linked list of forked outputs. */
typedef struct dbgOutput {
  struct dbgOutput *next;
  struct dbgOutput *prev;
  FILE *stream;
  int owned; /* opened by the library; closed when replaced */
} dbgOutput;

/* Name/value pair of dbgLevelNames, which ends with a null name. */
typedef struct dbgLevelName {
  const char *name;
  int value;
} dbgLevelName;

SVC_EXPORT extern const dbgLevelName dbgLevelNames[];

/* Process-wide state of the facility (all zero at load). */
typedef struct dbgState {
  int initialised;
  int defaultLevel;  /* threshold of modules created from now on */
  dbgOutput out;     /* main output and sentinel of the forked outputs */
  char *programName; /* heap; "" by default, else padded to 4 chars */
  char *etherAddr;   /* heap; "" by default, else "XX:XX:XX:XX:XX:XX" */
  dbgModule *hash[DBG_HASH_BUCKETS];
  dbgModule *first; /* creation order */
  dbgModule *last;
  dbgModule *dbgMod;     /* module `dbg`: this facility's own messages */
  dbgModule *unknownMod; /* module `unknown`: Dbgf given a null module */
} dbgState;

SVC_EXPORT extern dbgState dbgS;

/* Argument of dbgInit1(). */
typedef struct dbgInitArgs {
  const char *programName; /* may be null */
  const char *envName;     /* settings variable; null: "DBG_LEVELS" */
} dbgInitArgs;

/**
 * Dbgf() - write one log line if the module's threshold allows it
 * @mod: the module (from dbgModuleFind()); null means the module `unknown`
 * @level: the message's level; written when the module's level is at least this
 * @fmt: printf format; null or empty writes nothing
 * @...: the format's arguments
 *
 * The line is a timestamp, the program name, the module and the level, then
 * the message, ending in exactly one newline.  It goes to the main output and
 * to every forked output, each flushed at once, and one copy per output to
 * the remote diagnostic log while that is enabled.  A suppressed message
 * costs one comparison.  Initialises the facility if needed.
 *
 * Return: always 0.
 */
SVC_EXPORT int Dbgf(dbgModule *mod, int level, const char *fmt, ...) SVC_PRINTF(3, 4);

/**
 * dbgInit() - initialise the facility lazily
 *
 * Applies "DBG_LEVELS", redirects to "DBG_APPEND_FILE_PATH" (append) or
 * "DBG_OUT_FILE_PATH" (rewrite) when set, and looks up the modules `dbg` and
 * `unknown`.  Idempotent; called by the operations that need it.
 */
SVC_EXPORT void dbgInit(void);

/**
 * dbgInit1() - initialise the facility with a program name and settings variable
 * @args: program name (may be null) and the name of the settings variable (null: "DBG_LEVELS");
 * read during the call only; may be null
 *
 * Does nothing when the facility is already initialised.  Also reads the
 * Ethernet address of "br-lan" for the diagnostic copies and sets the remote
 * diagnostic log's defaults (diag_init()).
 */
SVC_EXPORT void dbgInit1(const dbgInitArgs *args);

/**
 * dbgModuleFind() - look up a module by name, creating it if new
 * @name: the name; compared case-sensitively; copied
 *
 * A new module gets the current default level.  Modules are never freed.
 *
 * Return: the module, or null for a null @name or when memory runs out.
 */
SVC_EXPORT dbgModule *dbgModuleFind(const char *name);

/**
 * dbgHashMake() - the module hash of a text
 * @text: the name; null hashes like the empty text
 *
 * Return: the bucket number, 0 to 255.
 */
SVC_EXPORT int dbgHashMake(const char *text);

/**
 * dbgModuleLevelSet() - set one module's threshold
 * @mod: the module; null does nothing
 * @level: the new threshold
 */
SVC_EXPORT void dbgModuleLevelSet(dbgModule *mod, int level);

/**
 * dbgAllModulesLevelSet() - set every module's threshold and the default for new ones
 * @level: the new threshold
 */
SVC_EXPORT void dbgAllModulesLevelSet(int level);

/**
 * dbgModuleLevelFromBuf() - apply one setting such as "evloop=debug"
 * @buf: writable text; terminators are written into it
 *
 * Accepts a module name (or "all") optionally followed by "=" and a level
 * name or number, separated by any non-graphic characters.  A name alone
 * creates the module.
 *
 * Return: 0 on success, 1 for a null text, an unknown level or no memory.
 */
SVC_EXPORT int dbgModuleLevelFromBuf(char *buf);

/**
 * dbgModuleLevelsFromString() - apply a comma-separated list of settings
 * @text: the list; not changed; null does nothing
 *
 * Return: the number of settings that failed, -1 when memory ran out, 0 for
null.
 */
SVC_EXPORT int dbgModuleLevelsFromString(const char *text);

/**
 * dbgLevelFromString() - read a level name or number
 * @text: a leading decimal integer, or a level name (case ignored)
 * @level: where the value is stored on success
 *
 * Return: 0 with the value stored, or -1.
 */
SVC_EXPORT int dbgLevelFromString(const char *text, int *level);

/**
 * dbgLevelToString() - the name of a level
 * @level: the level
 *
 * Return: the static name ("none", "ERR", "info", "debug", "dump"), or null.
 */
SVC_EXPORT const char *dbgLevelToString(int level);

/**
 * dbgTimeStampMake() - the timestamp that leads a log line
 * @buf: where the text is written
 * @size: size of @buf
 *
 * Local hour, minute, second and microseconds as "HH.MM.SS.UUUUUU " (with
 * the trailing space); zeros when the local time cannot be computed.
 *
 * Return: as snprintf() returns.
 */
SVC_EXPORT int dbgTimeStampMake(char *buf, size_t size);

/**
 * dbgProgramNameSet() - set the program name shown in every line
 * @name: copied and padded with spaces to 4 characters; null or empty: none
 *
 * Initialises the facility afterwards if needed.
 */
SVC_EXPORT void dbgProgramNameSet(const char *name);

/**
 * dbgEtherAddrSet() - read the Ethernet address for the diagnostic copies
 *
 * Asks the kernel for the hardware address of "br-lan"; all zeros when that
 * fails, empty when no socket or memory could be had.  Initialises the
 * facility afterwards if needed.
 */
SVC_EXPORT void dbgEtherAddrSet(void);

/**
 * dbgFILERedirect() - change the main output to a stream
 * @stream: the new stream; null returns to standard error
 * @owned: nonzero: the library closes @stream when it is replaced
 *
 * A stream the library owned is closed (unless it is @stream itself).
 * Forked outputs are not affected.
 */
SVC_EXPORT void dbgFILERedirect(FILE *stream, int owned);

/**
 * dbgFileRedirect() - change the main output to a file
 * @path: the file; created if missing
 * @append: nonzero: append; zero: rewrite
 *
 * Opens without waiting and takes only a regular file or a character device
 * (a terminal, /dev/null); a FIFO or anything else is refused.  The stream is
 * owned by the library.
 *
 * Return: 0 on success; 1 when the file could not be taken (the current output
stays).
 */
SVC_EXPORT int dbgFileRedirect(const char *path, int append);

/**
 * dbgFileRedirectCancel() - return the main output to standard error
 */
SVC_EXPORT void dbgFileRedirectCancel(void);

/**
 * dbgOutFork() - add an output that receives every line too
 * @stream: the stream; never closed by the library
 *
 * Return: the handle of the new output (for dbgOutForkCancel()), or null for a
null stream or when memory runs out.
 */
SVC_EXPORT dbgOutput *dbgOutFork(FILE *stream);

/**
 * dbgOutForkCancel() - remove an added output
 * @handle: from dbgOutFork(); null does nothing
 *
 * Frees the handle; the stream stays open.
 */
SVC_EXPORT void dbgOutForkCancel(dbgOutput *handle);

/**
 * dbgLevelsPrint() - list module levels
 * @stream: where the listing is written
 * @moduleName: only this module; null: all, with a heading
 */
SVC_EXPORT void dbgLevelsPrint(FILE *stream, const char *moduleName);

/**
 * dbgStatusPrint() - describe the facility: default level, level names, all modules
 * @stream: where the text is written
 */
SVC_EXPORT void dbgStatusPrint(FILE *stream);

/**
 * dbgParseCmdFromBuffer() - run one remote diagnostic command
 * @cmd: writable command text; split in place at spaces
 *
 * The same as diag_parseCmd() (svccore/diag.h).
 */
SVC_EXPORT void dbgParseCmdFromBuffer(char *cmd);

SVC_END_DECLS

#endif /* SVCCORE_DBG_H */
