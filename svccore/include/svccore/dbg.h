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

SVC_EXPORT int Dbgf(dbgModule *mod, int level, const char *fmt, ...) SVC_PRINTF(3, 4);
SVC_EXPORT void dbgInit(void);
SVC_EXPORT void dbgInit1(const dbgInitArgs *args);
SVC_EXPORT dbgModule *dbgModuleFind(const char *name);
SVC_EXPORT int dbgHashMake(const char *text);
SVC_EXPORT void dbgModuleLevelSet(dbgModule *mod, int level);
SVC_EXPORT void dbgAllModulesLevelSet(int level);
SVC_EXPORT int dbgModuleLevelFromBuf(char *buf);
SVC_EXPORT int dbgModuleLevelsFromString(const char *text);
SVC_EXPORT int dbgLevelFromString(const char *text, int *level);
SVC_EXPORT const char *dbgLevelToString(int level);
SVC_EXPORT int dbgTimeStampMake(char *buf, size_t size);
SVC_EXPORT void dbgProgramNameSet(const char *name);
SVC_EXPORT void dbgEtherAddrSet(void);
SVC_EXPORT void dbgFILERedirect(FILE *stream, int owned);
SVC_EXPORT int dbgFileRedirect(const char *path, int append);
SVC_EXPORT void dbgFileRedirectCancel(void);
SVC_EXPORT dbgOutput *dbgOutFork(FILE *stream);
SVC_EXPORT void dbgOutForkCancel(dbgOutput *handle);
SVC_EXPORT void dbgLevelsPrint(FILE *stream, const char *moduleName);
SVC_EXPORT void dbgStatusPrint(FILE *stream);

/* Remote command entry point; same as diag_parseCmd() (svccore/diag.h). */
SVC_EXPORT void dbgParseCmdFromBuffer(char *cmd);

SVC_END_DECLS

#endif /* SVCCORE_DBG_H */
