// Levelled debug logging: modules, levels, settings, line output,
// redirection and forked outputs.
#include "svccore/dbg.h"

#include "dbg/dbg_check.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <net/if.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "dbg/dbg_copy.h"

// The remote diagnostic log is set up by dbgInit1() when it is part of the
// program; logging builds and runs without it (see dbg/dbg_copy.h).
extern "C" void diag_init(void) __attribute__((weak));

dbgState dbgS;

static dbgCopyTaker copyTaker;  // null: no copy of the lines is wanted

void dbgCopyAttach(dbgCopyTaker taker) {
  copyTaker = taker;
}

const dbgLevelName dbgLevelNames[] = {
    {"none", DBG_NONE},   {"ERR", DBG_ERR},   {"info", DBG_INFO},
    {"debug", DBG_DEBUG}, {"dump", DBG_DUMP}, {nullptr, 0},
};

namespace {

inline bool isGraphic(unsigned char c) {
  return c >= '!' && c <= '~';
}

// Texts may be missing only when an allocation failed; print them as "".
inline const char *textOr(const char *s) {
  return s ? s : "";
}

// The facility's own module; looked up on demand so that messages logged
// while initialisation is still running (redirection from the
// environment) have a module too.
dbgModule *selfModule() {
  if (!dbgS.dbgMod) dbgS.dbgMod = dbgModuleFind("dbg");
  return dbgS.dbgMod;
}

void outputsReset() {
  dbgS.out.next = &dbgS.out;
  dbgS.out.prev = &dbgS.out;
}

char *dupOrNull(const char *s) {
  size_t n = strlen(s) + 1;
  char *p = static_cast<char *>(malloc(n));
  if (p) memcpy(p, s, n);
  return p;
}

void setEmptyText(char **slot) {
  free(*slot);
  *slot = dupOrNull("");
}

// Steps shared by both initialisations once the level settings are in:
// main stream, redirection from the environment, the two own modules.
void initOutputsAndModules() {
  dbgS.out.stream = stderr;
  dbgS.out.owned = 0;
  const char *app = getenv("DBG_APPEND_FILE_PATH");
  const char *out = getenv("DBG_OUT_FILE_PATH");
  if (app && *app) {
    dbgFileRedirect(app, 1);
  } else if (out && *out) {
    dbgFileRedirect(out, 0);
  }
  dbgS.dbgMod = dbgModuleFind("dbg");
  dbgS.unknownMod = dbgModuleFind("unknown");
}

}  // namespace

void dbgInit(void) {
  if (dbgS.initialised) return;
  dbgS.initialised = 1;
  if (!dbgS.programName) dbgS.programName = dupOrNull("");
  if (!dbgS.etherAddr) dbgS.etherAddr = dupOrNull("");
  outputsReset();
  dbgS.defaultLevel = DBG_ERR;
  const char *levels = getenv("DBG_LEVELS");
  if (levels) dbgModuleLevelsFromString(levels);
  initOutputsAndModules();
  DBGF(dbgS.dbgMod, DBG_DEBUG, "dbgInit done OK");
}

void dbgInit1(const dbgInitArgs *args) {
  if (dbgS.initialised) return;
  dbgS.initialised = 1;
  dbgProgramNameSet(args ? args->programName : nullptr);
  dbgEtherAddrSet();
  outputsReset();
  dbgS.defaultLevel = DBG_ERR;
  const char *levels = nullptr;
  if (args && args->envName) levels = getenv(args->envName);
  if (!levels) levels = getenv("DBG_LEVELS");
  if (levels) dbgModuleLevelsFromString(levels);
  initOutputsAndModules();
  DBGF(dbgS.dbgMod, DBG_DEBUG, "dbgInit1 done OK");
  if (diag_init) diag_init();
}

int dbgHashMake(const char *text) {
  unsigned h = 0;
  if (!text) return 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    h = ((h << 1) | (h >> 7)) & 0xffu;
    h ^= *p;
  }
  return static_cast<int>(h);
}

dbgModule *dbgModuleFind(const char *name) {
  if (!dbgS.initialised) dbgInit();
  if (!name) return nullptr;
  int h = dbgHashMake(name);
  dbgModule **link = &dbgS.hash[h];
  for (dbgModule *m = *link; m; m = m->hashNext) {
    if (strcmp(m->name, name) == 0) return m;
    link = &m->hashNext;
  }
  dbgModule *m = static_cast<dbgModule *>(calloc(1, sizeof *m));
  if (!m) return nullptr;
  m->name = dupOrNull(name);
  if (!m->name) {
    free(m);
    return nullptr;
  }
  m->hash = h;
  m->level = dbgS.defaultLevel;
  *link = m;
  if (dbgS.last) {
    dbgS.last->next = m;
  } else {
    dbgS.first = m;
  }
  dbgS.last = m;
  return m;
}

void dbgModuleLevelSet(dbgModule *mod, int level) {
  if (!dbgS.initialised) dbgInit();
  if (mod) mod->level = level;
}

void dbgAllModulesLevelSet(int level) {
  if (!dbgS.initialised) dbgInit();
  for (dbgModule *m = dbgS.first; m; m = m->next) m->level = level;
  dbgS.defaultLevel = level;
}

int dbgLevelFromString(const char *text, int *level) {
  if (!text) return -1;
  const unsigned char c0 = static_cast<unsigned char>(text[0]);
  if ((c0 >= '0' && c0 <= '9') || (c0 == '-' && text[1] >= '0' && text[1] <= '9')) {
    // Leading integer as atol reads it; values beyond int are clamped so
    // that 32- and 64-bit builds agree.
    long v = strtol(text, nullptr, 10);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    if (level) *level = static_cast<int>(v);
    return 0;
  }
  for (const dbgLevelName *n = dbgLevelNames; n->name; ++n) {
    if (strcasecmp(n->name, text) == 0) {
      if (level) *level = n->value;
      return 0;
    }
  }
  return -1;
}

const char *dbgLevelToString(int level) {
  for (const dbgLevelName *n = dbgLevelNames; n->name; ++n) {
    if (n->value == level) return n->name;
  }
  return nullptr;
}

int dbgModuleLevelFromBuf(char *buf) {
  int level = dbgS.defaultLevel;
  if (!buf) return 1;
  char *p = buf;
  while (*p && !isGraphic(static_cast<unsigned char>(*p))) ++p;
  char *name = p;
  while (*p && isGraphic(static_cast<unsigned char>(*p)) && *p != '=') ++p;
  char *word = nullptr;
  if (*p) {
    *p++ = '\0';
    while (*p && (*p == '=' || !isGraphic(static_cast<unsigned char>(*p)))) ++p;
    if (*p) {
      word = p;
      while (*p && isGraphic(static_cast<unsigned char>(*p))) ++p;
      *p = '\0';
    }
  }
  const bool all = strcmp(name, "all") == 0;
  if (!word) {
    if (all) return 0;
    return dbgModuleFind(name) ? 0 : 1;
  }
  if (dbgLevelFromString(word, &level) != 0) {
    if (!all) dbgModuleFind(name);
    return 1;
  }
  if (all) {
    dbgAllModulesLevelSet(level);
    return 0;
  }
  dbgModule *m = dbgModuleFind(name);
  if (!m) return 1;
  dbgModuleLevelSet(m, level);
  return 0;
}

int dbgModuleLevelsFromString(const char *text) {
  if (!dbgS.initialised) dbgInit();
  if (!text) return 0;
  char *copy = dupOrNull(text);
  if (!copy) return -1;
  int failed = 0;
  char *piece = copy;
  for (;;) {
    char *comma = strchr(piece, ',');
    if (comma) *comma = '\0';
    if (dbgModuleLevelFromBuf(piece) != 0) ++failed;
    if (!comma) break;
    piece = comma + 1;
  }
  free(copy);
  return failed;
}

namespace {

// Local hour, minute and second of a wall-clock second; the conversion is
// made once per second and reused for every line of that second.
void localHms(time_t sec, unsigned hms[3]) {
  static time_t cachedSec = static_cast<time_t>(-1);
  static unsigned cached[3];
  if (sec != cachedSec) {
    struct tm tm;
    if (localtime_r(&sec, &tm)) {
      cached[0] = static_cast<unsigned>(tm.tm_hour);
      cached[1] = static_cast<unsigned>(tm.tm_min);
      cached[2] = static_cast<unsigned>(tm.tm_sec);
    } else {
      cached[0] = cached[1] = cached[2] = 0;
    }
    cachedSec = sec;
  }
  hms[0] = cached[0];
  hms[1] = cached[1];
  hms[2] = cached[2];
}

// "HH.MM.SS.UUUUUU " (kStampLen bytes, no NUL) for the present moment.
constexpr size_t kStampLen = 16;
void stampNow(char *out) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  unsigned hms[3];
  localHms(tv.tv_sec, hms);
  for (size_t i = 0; i < 3; i++) {
    out[3 * i] = static_cast<char>('0' + hms[i] / 10 % 10);
    out[3 * i + 1] = static_cast<char>('0' + hms[i] % 10);
    out[3 * i + 2] = '.';
  }
  unsigned long us = static_cast<unsigned long>(tv.tv_usec) % 1000000;
  for (int i = 14; i >= 9; i--) {
    out[i] = static_cast<char>('0' + us % 10);
    us /= 10;
  }
  out[15] = ' ';
}

// Appends text to buf[*len], padded with spaces to at least `width`; stops
// at the buffer's end (cap includes room for nothing else).
void putPadded(char *buf, size_t cap, size_t *len, const char *text, size_t width) {
  size_t n = strlen(text);
  size_t room = cap - *len;
  size_t take = n < room ? n : room;
  memcpy(buf + *len, text, take);
  *len += take;
  for (size_t i = n; i < width && *len < cap; i++) buf[(*len)++] = ' ';
}

// The line prefix "<stamp><program> <module padded to 8> <level padded to
// 5>: " in buf; returns its length (at most cap).
size_t linePrefix(char *buf, size_t cap, const char *stamp, const char *prog, const dbgModule *mod,
                  const char *lname, int level) {
  size_t len = 0;
  memcpy(buf, stamp, kStampLen);
  len = kStampLen;
  putPadded(buf, cap, &len, prog, 0);
  putPadded(buf, cap, &len, " ", 0);
  putPadded(buf, cap, &len, mod->name, 8);
  putPadded(buf, cap, &len, " ", 0);
  if (lname) {
    putPadded(buf, cap, &len, lname, 5);
  } else {
    char num[16];
    snprintf(num, sizeof num, "%d", level);
    putPadded(buf, cap, &len, num, 5);
  }
  putPadded(buf, cap, &len, ": ", 0);
  return len;
}

// Room for a whole line in one piece; longer lines are written in parts.
constexpr size_t kLineBufSize = 1024;

}  // namespace

int dbgTimeStampMake(char *buf, size_t size) {
  char stamp[kStampLen + 1];
  stampNow(stamp);
  stamp[kStampLen] = '\0';
  return snprintf(buf, size, "%s", stamp);
}

int Dbgf(dbgModule *mod, int level, const char *fmt, ...) {
  if (!dbgS.initialised) dbgInit();
  if (!mod) {
    if (!dbgS.unknownMod) dbgS.unknownMod = dbgModuleFind("unknown");
    mod = dbgS.unknownMod;
    if (!mod) return 0;
  }
  if (mod->level < level || !fmt || !*fmt) return 0;

  // The line is composed once, in one buffer, and written to every output
  // with one call: the prefix, the message and the newline the format lacks.
  char stamp[kStampLen];
  stampNow(stamp);
  const char *lname = dbgLevelToString(level);
  const char *prog = textOr(dbgS.programName);
  const bool newline = fmt[strlen(fmt) - 1] == '\n';
  const dbgCopyTaker taker = copyTaker;  // the copy is made only while it is taken
  const bool toDiag = taker != nullptr;

  // The diagnostic copy leads with the Ethernet address and a space; the
  // line proper follows it in the same buffer.
  char buf[kLineBufSize];
  size_t lead = 0;
  if (toDiag) putPadded(buf, sizeof buf - 1, &lead, textOr(dbgS.etherAddr), 0);
  if (toDiag) putPadded(buf, sizeof buf - 1, &lead, " ", 0);
  char *line = buf + lead;
  size_t cap = sizeof buf - lead;
  size_t prefix = linePrefix(line, cap - 1, stamp, prog, mod, lname, level);

  va_list ap;
  va_start(ap, fmt);
  va_list aq;
  va_copy(aq, ap);
  int m = vsnprintf(line + prefix, cap - prefix, fmt, aq);
  va_end(aq);
  size_t msg = m < 0 ? 0 : static_cast<size_t>(m);
  // Whole in the buffer (with room for the newline)?
  const bool whole = prefix < cap - 1 && msg + 1 < cap - prefix;
  size_t lineLen = whole ? prefix + msg : 0;
  if (whole && !newline) line[lineLen++] = '\n';

  // The diagnostic copy: cut at kLineBufSize - 1 characters.
  size_t diagLen = 0;
  if (toDiag) {
    size_t shown = msg < cap - prefix - 1 ? msg : cap - prefix - 1;
    diagLen = lead + prefix + shown;
    if (whole)
      diagLen = lead + lineLen;
    else if (!newline && diagLen < sizeof buf - 1)
      buf[diagLen++] = '\n';
  }

  dbgOutput *o = &dbgS.out;
  do {
    FILE *s = o->stream;
    if (s) {
      if (whole) {
        fwrite(line, 1, lineLen, s);
      } else {
        // Too long for the buffer: the prefix, then the message streamed.
        char ts[kStampLen + 1];
        memcpy(ts, stamp, kStampLen);
        ts[kStampLen] = '\0';
        if (lname) {
          fprintf(s, "%s%s %-8s %-5s: ", ts, prog, mod->name, lname);
        } else {
          fprintf(s, "%s%s %-8s %-5d: ", ts, prog, mod->name, level);
        }
        va_copy(aq, ap);
        vfprintf(s, fmt, aq);
        va_end(aq);
        if (!newline) fputc('\n', s);
      }
    }
    if (toDiag) {
      taker(buf, diagLen);
    }
    if (s) fflush(s);
    o = o->next;
  } while (o && o != &dbgS.out);
  va_end(ap);
  return 0;
}

void dbgProgramNameSet(const char *name) {
  free(dbgS.programName);
  dbgS.programName = nullptr;
  if (!name || !*name) {
    dbgS.programName = dupOrNull("");
  } else {
    size_t len = strlen(name);
    size_t padded = len < 4 ? 4 : len;
    char *p = static_cast<char *>(malloc(padded + 1));
    if (p) {
      memcpy(p, name, len);
      memset(p + len, ' ', padded - len);
      p[padded] = '\0';
      dbgS.programName = p;
    } else {
      dbgS.programName = dupOrNull("");
      DBGF(selfModule(), DBG_ERR, "Malloc failed");
    }
  }
  if (!dbgS.initialised) dbgInit();
}

void dbgEtherAddrSet(void) {
  setEmptyText(&dbgS.etherAddr);
  int sd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sd < 0) {
    DBGF(selfModule(), DBG_ERR, "socket(...) failed");
  } else {
    unsigned char hw[6] = {0, 0, 0, 0, 0, 0};
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, "br-lan", sizeof ifr.ifr_name - 1);
    if (ioctl(sd, SIOCGIFHWADDR, &ifr) == 0) memcpy(hw, ifr.ifr_hwaddr.sa_data, sizeof hw);
    close(sd);
    char *text = static_cast<char *>(malloc(18));
    if (!text) {
      DBGF(selfModule(), DBG_ERR, "Malloc failed");
    } else {
      snprintf(text, 18, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", hw[0], hw[1], hw[2], hw[3], hw[4], hw[5]);
      free(dbgS.etherAddr);
      dbgS.etherAddr = text;
    }
  }
  if (!dbgS.initialised) dbgInit();
}

void dbgFILERedirect(FILE *stream, int owned) {
  if (!dbgS.initialised) dbgInit();
  DBGF(selfModule(), DBG_INFO, "Debug output redirecting...");
  // Installing the stream that is already in place must not close it.
  if (dbgS.out.owned && dbgS.out.stream && dbgS.out.stream != stream) fclose(dbgS.out.stream);
  if (stream) {
    dbgS.out.stream = stream;
    dbgS.out.owned = owned;
    DBGF(selfModule(), DBG_INFO, "Debug output redirected");
  } else {
    dbgS.out.stream = stderr;
    dbgS.out.owned = 0;
    DBGF(selfModule(), DBG_INFO, "Directed to stderr");
  }
}

// Opens a log destination for writing without ever waiting: a FIFO that
// nobody reads, or a device that is slow to open, must not stop the
// daemon.  Only regular files and character devices (a terminal,
// /dev/null) are taken; descriptors are blocking again once open.
static FILE *openLogTarget(const char *path, int append) {
  int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = open(path, flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  FILE *f = fdopen(fd, append ? "a" : "w");
  if (!f) close(fd);
  return f;
}

int dbgFileRedirect(const char *path, int append) {
  if (!dbgS.initialised) dbgInit();
  FILE *f = path ? openLogTarget(path, append) : nullptr;
  if (!f) {
    DBGF(selfModule(), DBG_ERR, "Debug output redirection to %s FAILED", textOr(path));
    return 1;
  }
  dbgFILERedirect(f, 1);
  DBGF(selfModule(), DBG_INFO, "Debug output redirected to %s (%s)", path,
       append ? "append" : "rewrite");
  return 0;
}

void dbgFileRedirectCancel(void) {
  dbgFILERedirect(nullptr, 0);
}

dbgOutput *dbgOutFork(FILE *stream) {
  if (!dbgS.initialised) dbgInit();
  if (!stream) return nullptr;
  dbgOutput *o = static_cast<dbgOutput *>(calloc(1, sizeof *o));
  if (!o) return nullptr;
  o->stream = stream;
  o->owned = 0;
  o->next = &dbgS.out;
  o->prev = dbgS.out.prev;
  dbgS.out.prev->next = o;
  dbgS.out.prev = o;
  return o;
}

void dbgOutForkCancel(dbgOutput *handle) {
  // The main output is the list's sentinel and never goes away.
  if (!handle || handle == &dbgS.out || !handle->next) return;
  handle->prev->next = handle->next;
  handle->next->prev = handle->prev;
  free(handle);
}

void dbgLevelsPrint(FILE *stream, const char *moduleName) {
  if (!stream) stream = stdout;
  if (!dbgS.first) {
    fputs("dbg -- no modules !?\n", stream);
    fflush(stream);
    return;
  }
  if (!moduleName) fputs("dbg debugging levels per module:\n", stream);
  for (dbgModule *m = dbgS.first; m; m = m->next) {
    DBGF(selfModule(), DBG_DUMP, "Looking at MP=%p %s", static_cast<void *>(m), m->name);
    if (!moduleName || strcmp(moduleName, m->name) == 0) {
      fprintf(stream, "%-12s %d %s\n", m->name, m->level, textOr(dbgLevelToString(m->level)));
    }
  }
  fflush(stream);
}

void dbgStatusPrint(FILE *stream) {
  if (!stream) stream = stdout;
  fprintf(stream, "Default debug level for new modules is %d %s\n", dbgS.defaultLevel,
          textOr(dbgLevelToString(dbgS.defaultLevel)));
  fputs("Standard level choices are:\n", stream);
  int shown = 0;
  for (const dbgLevelName *n = dbgLevelNames; n->name && shown < 6; ++n, ++shown) {
    fprintf(stream, "    %s=%d", n->name, n->value);
  }
  fputs("\n(Names are case INsensitive)\n", stream);
  dbgLevelsPrint(stream, nullptr);
  fflush(stream);
}
