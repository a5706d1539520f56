// The records a caller owns are laid out exactly as documented (pinned
// below for the 64-bit host and for 32-bit ARM), and the library never
// reads or writes a byte outside the record it was handed: every case puts
// a guard pattern right after a record, runs the record's create, dispatch
// and destroy paths (handlers that destroy, free or reuse their own record
// included) and checks the guard.  Under AddressSanitizer the guard is also
// poisoned, so a read past the record fails as well.
#include <ctype.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "evloop_test_util.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GUARD_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GUARD_ASAN 1
#endif
#ifdef GUARD_ASAN
#include <sanitizer/asan_interface.h>
#define GUARD_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define GUARD_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define GUARD_POISON(p, n) ((void)(p), (void)(n))
#define GUARD_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// ---- layouts ----
#define AT(type, field, off64, off32)                                               \
  static_assert(offsetof(type, field) == (sizeof(void *) == 8 ? (off64) : (off32)), \
                #type "." #field)
#define SIZE(type, s64, s32) \
  static_assert(sizeof(type) == (sizeof(void *) == 8 ? (s64) : (s32)), "sizeof " #type)

static_assert(sizeof(void *) == 8 || sizeof(void *) == 4, "host (LP64) or 32-bit ARM");

AT(evloopTimeout, next, 0, 0);
AT(evloopTimeout, prev, 8, 4);
AT(evloopTimeout, name, 16, 8);
AT(evloopTimeout, callback, 24, 12);
AT(evloopTimeout, cookie, 32, 16);
AT(evloopTimeout, extra1, 40, 20);
AT(evloopTimeout, extra2, 48, 24);
AT(evloopTimeout, delay, 56, 32);  // 8-byte aligned on both
SIZE(evloopTimeout, 64, 40);

AT(evloopReady, next, 0, 0);
AT(evloopReady, prev, 8, 4);
AT(evloopReady, name, 16, 8);
AT(evloopReady, fd, 24, 12);
AT(evloopReady, direction, 28, 16);
AT(evloopReady, callback, 32, 20);
AT(evloopReady, cookie, 40, 24);
AT(evloopReady, extra1, 48, 28);
AT(evloopReady, extra2, 56, 32);
AT(evloopReady, revents, 64, 36);
SIZE(evloopReady, 72, 40);

AT(bufrd, ready, 0, 0);
AT(bufrd, handler, 72, 40);
AT(bufrd, handlerCookie, 80, 44);
AT(bufrd, buffer, 88, 48);
AT(bufrd, capacity, 96, 52);
AT(bufrd, count, 100, 56);
AT(bufrd, ended, 104, 60);
SIZE(bufrd, 112, 64);

AT(bufwr, ready, 0, 0);
AT(bufwr, handler, 72, 40);
AT(bufwr, handlerCookie, 80, 44);
AT(bufwr, lowWater, 88, 48);
AT(bufwr, buffer, 96, 52);
AT(bufwr, capacity, 104, 56);
AT(bufwr, pending, 108, 60);
AT(bufwr, flags, 112, 64);
SIZE(bufwr, 120, 68);

AT(cmdContext, parent, 0, 0);
AT(cmdContext, child, 8, 4);
AT(cmdContext, name, 16, 8);
AT(cmdContext, item, 24, 12);
AT(cmdContext, menu, 32, 16);
AT(cmdContext, handler, 40, 20);
AT(cmdContext, depth, 48, 24);
AT(cmdContext, entered, 52, 28);
AT(cmdContext, autoPrompt, 56, 32);
AT(cmdContext, promptHandler, 64, 36);
AT(cmdContext, discarding, 72, 40);
AT(cmdContext, quit, 76, 44);
AT(cmdContext, outFile, 80, 48);
AT(cmdContext, outFd, 88, 52);
AT(cmdContext, debugFork, 96, 56);
AT(cmdContext, env, 104, 60);
AT(cmdContext, exitHandler, 112, 64);
SIZE(cmdContext, 120, 68);

AT(cmdMenuItem, name, 0, 0);
AT(cmdMenuItem, handler, 8, 4);
AT(cmdMenuItem, submenu, 16, 8);
AT(cmdMenuItem, help, 24, 12);
SIZE(cmdMenuItem, 32, 16);

AT(dbgInitArgs, programName, 0, 0);
AT(dbgInitArgs, envName, 8, 4);
SIZE(dbgInitArgs, 16, 8);

AT(dbgModule, name, 0, 0);
AT(dbgModule, hash, 8, 4);
AT(dbgModule, level, 12, 8);
AT(dbgModule, hashNext, 16, 12);
AT(dbgModule, next, 24, 16);
SIZE(dbgModule, 32, 20);

AT(dbgOutput, next, 0, 0);
AT(dbgOutput, prev, 8, 4);
AT(dbgOutput, stream, 16, 8);
AT(dbgOutput, owned, 24, 12);
SIZE(dbgOutput, 32, 16);

using namespace looptest;

namespace {

constexpr size_t kGuardBytes = 64;
constexpr unsigned char kGuard = 0xA5;
constexpr unsigned char kReused = 0x5A;  // what a new owner writes over a freed record

// A heap block holding one record (or an array of them) followed by a
// guard pattern.
struct Guarded {
  size_t size;
  unsigned char *mem;
  bool freed = false;

  explicit Guarded(size_t n) : size(n), mem(static_cast<unsigned char *>(malloc(n + kGuardBytes))) {
    memset(mem, 0, n);
    memset(mem + n, kGuard, kGuardBytes);
    GUARD_POISON(mem + n, kGuardBytes);
  }
  ~Guarded() {
    if (!freed) release();
  }
  void release() {  // as the owner freeing the record
    GUARD_UNPOISON(mem + size, kGuardBytes);
    free(mem);
    freed = true;
  }
  void reuse() {  // as a new owner of the same memory
    memset(mem, kReused, size);
  }
  // First guard byte that changed, or -1.
  int guardChanged() const {
    if (freed) return -1;
    GUARD_UNPOISON(mem + size, kGuardBytes);
    int bad = -1;
    for (size_t i = 0; i < kGuardBytes && bad < 0; i++)
      if (mem[size + i] != kGuard) bad = (int)i;
    GUARD_POISON(mem + size, kGuardBytes);
    return bad;
  }
  bool stillReused() const {
    for (size_t i = 0; i < size; i++)
      if (mem[i] != kReused) return false;
    return true;
  }
};

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    EXPECT_EQ(0, pipe(fd));
    fcntl(fd[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  int take(int which) {
    int f = fd[which];
    fd[which] = -1;
    return f;
  }
  void put(const char *s) { ASSERT_EQ((ssize_t)strlen(s), write(fd[1], s, strlen(s))); }
};

// What a handler does with its own record once it has run.
enum class Own { Keep, Destroy, DestroyAndFree, DestroyAndReuse };

struct Case {
  const char *what;
  size_t recordSize;
  Own own;
  // Runs the record's paths on the memory of the block; leaves it
  // destroyed (or freed / reused by its handler, as `own` says).
  std::function<void(Guarded &)> run;
};

struct Owner {
  Guarded *block;
  Own own;
  int calls = 0;
};

void afterDestroy(Owner *o) {
  if (o->own == Own::DestroyAndFree) o->block->release();
  if (o->own == Own::DestroyAndReuse) o->block->reuse();
}

// ---- timeouts ----
void timeoutCb(void *cookie) {
  Owner *o = static_cast<Owner *>(cookie);
  evloopTimeout *t = reinterpret_cast<evloopTimeout *>(o->block->mem);
  if (++o->calls == 1) {
    evloopTimeoutRegister(t, 0, 0);  // fires again in this pass
    return;
  }
  if (o->own == Own::Keep) {
    evloopTimeoutRegister(t, 5, 0);
    evloopTimeoutUnregister(t);
  }
  afterDestroy(o);  // a timeout has no destroy: unlinked, it is free to go
}

void runTimeout(Guarded &g, Own own) {
  Owner o{&g, own};
  evloopTimeout *t = reinterpret_cast<evloopTimeout *>(g.mem);
  pollFake = true;  // nothing to wait for: the pass only fires timeouts
  evloopTimeout later;
  evloopTimeoutCreate(&later, "later", timeoutCb, nullptr);
  evloopTimeoutCreate(t, "guarded", timeoutCb, &o);
  evloopTimeoutRegister(t, 3, 0);
  evloopTimeoutRegister(&later, 7, 0);  // a successor whose delay absorbs ours
  int sec = -1, usec = -1;
  EXPECT_EQ(0, evloopTimeoutRemaining(t, &sec, &usec));
  evloopTimeoutRegister(t, 0, 0);  // re-registered while pending
  evloopOnce();
  EXPECT_EQ(2, o.calls);
  evloopTimeoutUnregister(&later);
}

// ---- ready registrations ----
void readyCb(void *cookie) {
  Owner *o = static_cast<Owner *>(cookie);
  evloopReady *r = reinterpret_cast<evloopReady *>(o->block->mem);
  char buf[16];
  while (read(r->fd, buf, sizeof buf) > 0) {
  }
  o->calls++;
  evloopReadyUnregister(r);
  if (o->own != Own::Keep) afterDestroy(o);
}

void runReady(Guarded &g, Own own) {
  Pipe p;
  p.put("x");
  Owner o{&g, own};
  evloopReady *r = reinterpret_cast<evloopReady *>(g.mem);
  evloopReadReadyCreate(r, "guarded", p.fd[0], readyCb, &o);
  evloopReadyRegister(r);
  evloopReadyRegister(r);  // moves a registered record to the tail
  evloopOnce();
  EXPECT_EQ(1, o.calls);
  if (own == Own::Keep) {
    evloopWriteReadyCreate(r, "guarded-w", p.fd[1], readyCb, &o);
    evloopReadyRegister(r);
    evloopReadyUnregister(r);
  }
}

// ---- buffered reader ----
void readerHandler(void *cookie) {
  Owner *o = static_cast<Owner *>(cookie);
  bufrd *r = reinterpret_cast<bufrd *>(o->block->mem);
  o->calls++;
  free(bufrdLineDup(r));
  if (r->count > 0) bufrdConsume(r, 1);
  if (o->own != Own::Keep) {
    bufrdDestroy(r);
    afterDestroy(o);
  }
}

void runReader(Guarded &g, Own own) {
  Pipe p;
  p.put("ab\ncd");
  Owner o{&g, own};
  bufrd *r = reinterpret_cast<bufrd *>(g.mem);
  bufrdCreate(r, "guarded", p.take(0), 4, readerHandler, &o);
  evloopOnce();
  EXPECT_GE(o.calls, 1);
  if (own == Own::Keep) {
    evloopOnce();
    bufrdDestroy(r);
  }
}

// ---- buffered writer ----
void writerHandler(void *cookie) {
  Owner *o = static_cast<Owner *>(cookie);
  bufwr *w = reinterpret_cast<bufwr *>(o->block->mem);
  o->calls++;
  if (o->own != Own::Keep) {
    bufwrDestroyNow(w);
    afterDestroy(o);
  }
}

void runWriter(Guarded &g, Own own) {
  Pipe p;
  Owner o{&g, own};
  bufwr *w = reinterpret_cast<bufwr *>(g.mem);
  bufwrCreate(w, "guarded", p.take(1), 0, writerHandler, &o);
  ASSERT_EQ(0, bufwrWriteString(w, "hello"));
  ASSERT_EQ(0, bufwrWrite(w, "world", 5));
  evloopOnce();  // drains, then calls the handler
  EXPECT_EQ(1, o.calls);
  if (own == Own::Keep) {
    char fixed[8];
    bufwrBufferSet(w, fixed, sizeof fixed);
    ASSERT_EQ(0, bufwrWriteString(w, "0123456789"));  // straight out
    ASSERT_EQ(0, bufwrWriteString(w, "abc"));
    bufwrBufferSet(w, nullptr, 0);  // refused: bytes pending
    ASSERT_EQ(0, bufwrFlush(w, 1));
    bufwrBufferSet(w, nullptr, 0);
    ASSERT_EQ(0, bufwrGrow(w, 3000));
    ASSERT_EQ(0, bufwrWriteString(w, "tail"));
    bufwrDestroyDelayed(w);
    evloopOnce();  // written, then destroyed
  }
}

// ---- menus and context templates ----
void nop(cmdContext *, char *) {}
const char *const kHelp[] = {"x -- guarded item", nullptr};

void runMenuAdd(Guarded &g) {
  constexpr int kCapacity = 3;  // usable slots; the fourth stays the terminator
  cmdMenuItem *menu = reinterpret_cast<cmdMenuItem *>(g.mem);
  cmdMenuItem item = {"x", nop, nullptr, kHelp};
  for (int i = 0; i < kCapacity; i++) EXPECT_EQ(0, cmdMenuAdd(menu, kCapacity, &item));
  EXPECT_EQ(1, cmdMenuAdd(menu, kCapacity, &item));  // full
  static char line[] = "x";
  cmdContext *root = cmdContextCreate(nullptr);
  ASSERT_NE(nullptr, root);
  FILE *sink = fopen("/dev/null", "w");
  cmdContextOutFileSet(root, sink);
  cmdContextMenuSet(root, menu);
  cmdMenu(root, line);
  cmdContextDestroy(root);
  fclose(sink);
}

void runTemplate(Guarded &g) {
  cmdContext *tmpl = reinterpret_cast<cmdContext *>(g.mem);
  tmpl->autoPrompt = 0;
  cmdContext *made = cmdContextCreate(tmpl);
  ASSERT_NE(nullptr, made);
  cmdContextDestroy(made);
}

const Case kCases[] = {
    {"timeout, re-registered by its callback", sizeof(evloopTimeout), Own::Keep,
     [](Guarded &g) { runTimeout(g, Own::Keep); }},
    {"timeout, freed by its callback", sizeof(evloopTimeout), Own::DestroyAndFree,
     [](Guarded &g) { runTimeout(g, Own::DestroyAndFree); }},
    {"timeout, reused by its callback", sizeof(evloopTimeout), Own::DestroyAndReuse,
     [](Guarded &g) { runTimeout(g, Own::DestroyAndReuse); }},
    {"ready record", sizeof(evloopReady), Own::Keep, [](Guarded &g) { runReady(g, Own::Keep); }},
    {"ready record, freed by its callback", sizeof(evloopReady), Own::DestroyAndFree,
     [](Guarded &g) { runReady(g, Own::DestroyAndFree); }},
    {"ready record, reused by its callback", sizeof(evloopReady), Own::DestroyAndReuse,
     [](Guarded &g) { runReady(g, Own::DestroyAndReuse); }},
    {"reader", sizeof(bufrd), Own::Keep, [](Guarded &g) { runReader(g, Own::Keep); }},
    {"reader, destroyed by its handler", sizeof(bufrd), Own::Destroy,
     [](Guarded &g) { runReader(g, Own::Destroy); }},
    {"reader, destroyed and freed by its handler", sizeof(bufrd), Own::DestroyAndFree,
     [](Guarded &g) { runReader(g, Own::DestroyAndFree); }},
    {"reader, destroyed and reused by its handler", sizeof(bufrd), Own::DestroyAndReuse,
     [](Guarded &g) { runReader(g, Own::DestroyAndReuse); }},
    {"writer", sizeof(bufwr), Own::Keep, [](Guarded &g) { runWriter(g, Own::Keep); }},
    {"writer, destroyed by its handler", sizeof(bufwr), Own::Destroy,
     [](Guarded &g) { runWriter(g, Own::Destroy); }},
    {"writer, destroyed and freed by its handler", sizeof(bufwr), Own::DestroyAndFree,
     [](Guarded &g) { runWriter(g, Own::DestroyAndFree); }},
    {"writer, destroyed and reused by its handler", sizeof(bufwr), Own::DestroyAndReuse,
     [](Guarded &g) { runWriter(g, Own::DestroyAndReuse); }},
    {"caller's menu of three usable slots", 4 * sizeof(cmdMenuItem), Own::Keep, runMenuAdd},
    {"caller's context template", sizeof(cmdContext), Own::Keep, runTemplate},
};

class RecordGuardTest : public LoopTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RecordGuardTest, LibraryStaysInsideTheCallersRecord) {
  const Case &c = GetParam();
  Guarded g(c.recordSize);
  c.run(g);
  if (c.own == Own::DestroyAndFree) {
    EXPECT_TRUE(g.freed) << c.what;
    return;  // under ASan any later touch of the block has already failed
  }
  EXPECT_EQ(-1, g.guardChanged()) << c.what << ": guard byte changed";
  if (c.own == Own::DestroyAndReuse) {
    EXPECT_TRUE(g.stillReused()) << c.what << ": record written after its handler let it go";
  }
}

INSTANTIATE_TEST_SUITE_P(Records, RecordGuardTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           std::string n;
                           for (const char *p = info.param.what; *p; p++)
                             n += isalnum((unsigned char)*p) ? *p : '_';
                           return n;
                         });

}  // namespace
