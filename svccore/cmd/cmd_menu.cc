// Command contexts, menu dispatch and unwinding, help, quitting, session
// storage and command output.
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "svccore/cmd.h"

#include "dbg/dbg_check.h"
#include "svccore/diag.h"

// Runs command lines through a chain of contexts, one for each menu or command in progress.
// cmdMenu hands a line to the innermost context, looks up its first word and lets runItem create a
// child context and call the item's handler; unwind then destroys what is finished. A submenu is
// an item whose handler is cmdMenu itself, so the rest of the line is dispatched in the child.
// Session storage and the debug fork sit in the root context, so they outlast the commands that
// set them up.
cmdState cmdS;
// Stands in wherever a null context is passed to the setters and output calls, and is the default
// template for cmdContextCreate.
cmdContext cmdReferenceContext;

const char *const cmdHelpShortHelp[] = {"h [cmd] -- short help (first line of each help message).",
                                        nullptr};
const char *const cmdHelpLongHelp[] = {"help [cmd] -- long help.",
                                       "Displays full help message for each command.", nullptr};
const char *const cmdQuitHelp[] = {"q -- quit interactive menu",
                                   "Returns to previous interactive menu or may exit shell",
                                   nullptr};

// The first five items are built in; the rest fill up through
// cmdMainMenuAdd.  The last slot always stays the terminator.
cmdMenuItem cmdMainMenu[CMD_MAIN_MENU_SLOTS + 1] = {
    {"h", cmdHelpShort, nullptr, cmdHelpShortHelp}, {"help", cmdHelpLong, nullptr, cmdHelpLongHelp},
    {"q", cmdQuit, nullptr, cmdQuitHelp},           {"exit", cmdExit, nullptr, cmdExitHelp},
    {"dbg", cmdMenu, cmdDbgMenu, cmdHelpDbgMenu},
};

// One storage area of a session; the caller's bytes follow the header.
struct cmdEnv {
  cmdEnv *next;
  int key;
  int size;
};

namespace {

// Rounds the header up to a multiple of 16 so that the caller's bytes start at such an offset: a
// 12-byte header takes (12 + 15) & ~15 = 16.
constexpr size_t kEnvHeader = (sizeof(cmdEnv) + 15) & ~static_cast<size_t>(15);
constexpr size_t kOutSize = 1024;

inline void *envData(cmdEnv *e) {
  return reinterpret_cast<unsigned char *>(e) + kEnvHeader;
}

inline cmdContext *orRef(cmdContext *ctx) {
  return ctx ? ctx : &cmdReferenceContext;
}

cmdContext *rootOf(cmdContext *ctx) {
  while (ctx->parent) ctx = ctx->parent;
  return ctx;
}

dbgModule *cmdModule() {
  if (!cmdS.initialised) cmdInit();
  return cmdS.mod;
}

// The first match wins, so an item added later under the same name is not reached.
const cmdMenuItem *findItem(const cmdMenuItem *menu, const char *word) {
  if (!menu) return nullptr;
  for (const cmdMenuItem *it = menu; it->name; ++it) {
    if (cmdWordEq(word, it->name)) return it;
  }
  return nullptr;
}

// Destroys finished contexts from x upwards: a context stays while it is
// entered and not quit, or while its handler is still running.
void unwind(cmdContext *x) {
  // The root has no parent and is therefore never destroyed here; its quit flag is left for the
  // caller to read.
  while (x->parent) {
    if (x->entered && !x->quit) return;
    if (x->depth != 0) return;
    cmdContext *p = x->parent;
    cmdContextDestroy(x);
    x = p;
  }
}

void runItem(cmdContext *c, const cmdMenuItem *item, const char *word, char *arg) {
  cmdContext *n = static_cast<cmdContext *>(calloc(1, sizeof *n));
  if (!n) {
    cmdf(c, "ERR: MALLOC FAILURE\n");
    DBGF(cmdModule(), DBG_ERR, "ERR: malloc failure");
    unwind(c);
    return;
  }
  n->parent = c;
  n->outFile = c->outFile;
  n->item = item;
  n->name = cmdWordDup(word);
  n->handler = item->handler;
  n->menu = item->submenu;
  c->child = n;
  if (!n->handler) {
    cmdf(c, "ERR: no command handler for menu item %s\n", item->name);
    DBGF(cmdModule(), DBG_ERR, "ERR: no command handler for menu item %s", item->name);
    n->handler = cmdNull;
  }
  // depth covers the ".entry" call too, so that commands it runs itself
  // cannot unwind (free) the new context under it.
  ++n->depth;
  const cmdMenuItem *entry = findItem(n->menu, ".entry");
  if (entry && entry->handler) entry->handler(n, arg);
  n->handler(n, arg);
  --n->depth;
  if (n->child) return;
  unwind(n);
}

void describe(cmdContext *ctx, const cmdMenuItem *it, bool longForm) {
  if (!it->help || !it->help[0]) {
    cmdf(ctx, "%s -- (no help message)\n", it->name);
    return;
  }
  if (!longForm) {
    cmdf(ctx, "%s\n", it->help[0]);
    return;
  }
  cmdf(ctx, "------ Help for %s -----\n", it->name);
  for (const char *const *l = it->help; *l; ++l) cmdf(ctx, "%s\n", *l);
  cmdf(ctx, "------------------------\n");
}

// ctx belongs to the help command itself, so the menu to describe is its parent's.
void help(cmdContext *ctx, char *arg, bool longForm) {
  if (!ctx || !arg || !ctx->parent) return;
  const cmdMenuItem *menu = ctx->parent->menu;
  if (!menu) return;
  char *w = cmdWordFirst(arg);
  if (!cmdIsWord(w)) {
    for (const cmdMenuItem *it = menu; it->name; ++it) describe(ctx, it, longForm);
    return;
  }
  const cmdMenuItem *it = findItem(menu, w);
  if (!it) {
    cmdf(ctx, "No command: %.*s\n", cmdWordLen(w), w);
    return;
  }
  describe(ctx, it, longForm);
}

}  // namespace

void cmdInit(void) {
  if (cmdS.initialised) return;
  cmdS.initialised = 1;
  cmdS.mod = dbgModuleFind("cmd");
  fflush(stdout);
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

// Menu, output settings and handlers are copied from the template. Returns null when memory runs
// out, and the caller ends the context with cmdContextDestroy.
cmdContext *cmdContextCreate(const cmdContext *tmpl) {
  if (!cmdS.initialised) cmdInit();
  if (!tmpl) tmpl = &cmdReferenceContext;
  cmdContext *c = static_cast<cmdContext *>(malloc(sizeof *c));
  if (!c) return nullptr;
  *c = *tmpl;
  // What the template owns stays with it: the copy gets its own name and
  // starts without links, fork and storage (sharing them would free them
  // twice).
  c->parent = nullptr;
  c->child = nullptr;
  c->debugFork = nullptr;
  c->env = nullptr;
  c->depth = 0;
  // A `q' run in the template (remote commands run in the reference
  // context) must not end every session created from it later.
  c->quit = 0;
  if (tmpl->name) {
    c->name = cmdWordDup(tmpl->name);
    if (!c->name) {
      free(c);
      return nullptr;
    }
  }
  return c;
}

// Works from the innermost child outwards. The exit handler runs while the name, the storage and
// the parent link are still there, so it can use them, but it must not free the context itself.
void cmdContextDestroy(cmdContext *ctx) {
  if (!ctx) return;
  if (ctx->child) cmdContextDestroy(ctx->child);
  if (ctx->exitHandler) ctx->exitHandler(ctx);
  if (ctx->parent && ctx->parent->child == ctx) ctx->parent->child = nullptr;
  dbgOutForkCancel(ctx->debugFork);
  ctx->debugFork = nullptr;
  free(ctx->name);
  ctx->name = nullptr;
  for (cmdEnv *e = ctx->env; e;) {
    cmdEnv *next = e->next;
    free(e);
    e = next;
  }
  ctx->env = nullptr;
  // The reference context is static: it is emptied, never freed.
  if (ctx == &cmdReferenceContext) {
    memset(ctx, 0, sizeof *ctx);
    return;
  }
  free(ctx);
}

void cmdContextMenuSet(cmdContext *ctx, const cmdMenuItem *menu) {
  orRef(ctx)->menu = menu;
}

// The old name is freed before the copy is made, so pos must not point into it. The returned
// string belongs to the context.
char *cmdContextCommandNameSet(cmdContext *ctx, const char *pos) {
  ctx = orRef(ctx);
  free(ctx->name);
  ctx->name = pos ? cmdWordDup(pos) : nullptr;
  return ctx->name;
}

void cmdContextOutFdSet(cmdContext *ctx, int fd) {
  orRef(ctx)->outFd = fd;
}

// A debug fork was opened on the previous stream, so it is cancelled before the switch. Children
// took their stream when they were created and keep it. The old stream is not closed here.
void cmdContextOutFileSet(cmdContext *ctx, FILE *stream) {
  ctx = orRef(ctx);
  dbgOutForkCancel(ctx->debugFork);
  ctx->debugFork = nullptr;
  ctx->outFile = stream;
}

FILE *cmdContextOutFileGet(cmdContext *ctx) {
  ctx = orRef(ctx);
  return ctx->outFile ? ctx->outFile : stdout;
}

void cmdContextExitHandlerSet(cmdContext *ctx, cmdExitHandler fn) {
  orRef(ctx)->exitHandler = fn;
}

void cmdContextPromptHandlerSet(cmdContext *ctx, cmdPromptHandler fn) {
  orRef(ctx)->promptHandler = fn;
}

// Finds the area for key in the root context or appends a zeroed one. An existing area is returned
// whatever size is asked for, so all users of a key must agree on it. A negative size only looks
// up and never creates.
void *cmdContextEnvGet(cmdContext *ctx, int key, int size) {
  if (!ctx) return nullptr;
  cmdContext *root = rootOf(ctx);
  cmdEnv **link = &root->env;
  for (cmdEnv *e = *link; e; e = e->next) {
    if (e->key == key) return envData(e);
    link = &e->next;
  }
  if (size < 0) return nullptr;
  if (static_cast<size_t>(size) > SIZE_MAX - kEnvHeader) return nullptr;
  cmdEnv *e = static_cast<cmdEnv *>(calloc(1, kEnvHeader + static_cast<size_t>(size)));
  if (!e) return nullptr;
  e->key = key;
  e->size = size;
  *link = e;
  return envData(e);
}

void cmdContextEnvDestroy(cmdContext *ctx, int key) {
  if (!ctx) return;
  cmdContext *root = rootOf(ctx);
  // Walking the links rather than the nodes lets the first entry be removed like the others.
  for (cmdEnv **link = &root->env; *link; link = &(*link)->next) {
    if ((*link)->key == key) {
      cmdEnv *e = *link;
      *link = e->next;
      free(e);
      return;
    }
  }
}

// A null fmt only flushes. Longer output is cut: a result of 2000 characters is written as the
// first 1023. The same bytes go to diag_write.
int cmdv(cmdContext *ctx, const char *fmt, va_list ap) {
  ctx = orRef(ctx);
  FILE *s = ctx->outFile ? ctx->outFile : stdout;
  if (!fmt) return fflush(s);
  char buf[kOutSize];
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  size_t len = n < 0 ? 0 : static_cast<size_t>(n);
  if (len > sizeof buf - 1) len = sizeof buf - 1;
  if (len) fwrite(buf, 1, len, s);
  diag_write(buf, static_cast<unsigned>(len));
  diag_finishEntry();
  return fflush(s);
}

int cmdf(cmdContext *ctx, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = cmdv(ctx, fmt, ap);
  va_end(ap);
  return r;
}

void cmdMenu(cmdContext *ctx, char *line) {
  if (!ctx || !line) return;
  if (!cmdS.initialised) cmdInit();
  if (!ctx->menu) ctx->menu = cmdMainMenu;
  cmdContext *c = ctx;
  while (c->child) c = c->child;
  char *w = cmdWordFirst(line);
  if (*w == '\0') {
    if (!c->entered) {
      c->entered = 1;
      return;
    }
    const cmdMenuItem *empty = findItem(c->menu, ".empty");
    if (!empty) return;
    runItem(c, empty, w, w);
    return;
  }
  char *arg = cmdWordNext(w);
  if (!c->menu) {
    DBGF(cmdModule(), DBG_ERR, "ERR: cmdMenu lacks menu!");
    c->entered = 0;
    unwind(c);
    return;
  }
  const cmdMenuItem *item = findItem(c->menu, w);
  if (!item) {
    item = findItem(c->menu, ".wildcard");
    arg = w;
  }
  if (!item) {
    cmdf(c, "(Sub)command not found: %.*s\n", cmdWordLen(w), w);
    DBGF(cmdModule(), DBG_ERR, "(Sub)command not found: %.*s", cmdWordLen(w), w);
    return;
  }
  runItem(c, item, w, arg);
}

int cmdMenuAdd(cmdMenuItem *menu, int capacity, const cmdMenuItem *item) {
  cmdInit();
  if (!menu || !item) return 1;
  for (int i = 0; i < capacity; ++i) {
    if (!menu[i].name) {
      menu[i] = *item;
      return 0;
    }
  }
  DBGF(cmdS.mod, DBG_ERR, "ERROR: Menu full!");
  return 1;
}

int cmdMainMenuAdd(const cmdMenuItem *item) {
  return cmdMenuAdd(cmdMainMenu, CMD_MAIN_MENU_SLOTS, item);
}

void cmdMenuDiag(char *line) {
  cmdMenu(&cmdReferenceContext, line);
  // There is no session to end here: a top-level `q' only stays in the
  // template that new sessions are copied from.
  cmdReferenceContext.quit = 0;
  fflush(stdout);
}

void cmdHelpShort(cmdContext *ctx, char *arg) {
  help(ctx, arg, false);
}

void cmdHelpLong(cmdContext *ctx, char *arg) {
  help(ctx, arg, true);
}

// ctx is the context of `q' itself, so the menu to leave is its parent. The flag takes effect in
// unwind, once this handler has returned.
void cmdQuit(cmdContext *ctx, char * /*arg*/) {
  if (ctx && ctx->parent) ctx->parent->quit = 1;
}

void cmdNull(cmdContext * /*ctx*/, char * /*arg*/) {}

// The fork is kept in the root so that leaving a submenu does not end it. Switching on twice keeps
// the first fork and succeeds.
int cmdDebugHere(cmdContext *ctx, int on) {
  cmdContext *root = rootOf(orRef(ctx));
  if (on) {
    if (root->debugFork) return 0;
    root->debugFork = dbgOutFork(root->outFile);
    return root->debugFork ? 0 : 1;
  }
  dbgOutForkCancel(root->debugFork);
  root->debugFork = nullptr;
  return 0;
}
