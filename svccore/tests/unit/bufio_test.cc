// Unit tests of the buffered reader and writer over pipes and socketpairs,
// driven by real passes of the event loop.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "evloop_test_util.h"

using namespace looptest;

namespace {

// Exercises the reader and writer one explicit pass of the event loop at a time, so a test can
// look at the state between passes. Pipe owns both of its ends until one is handed to a reader or
// writer, whose destroy then closes it. The owner structs serve as handler cookies and record what
// each call saw. Whether a descriptor is still held shows in two ways: in the links and count of
// the loop, and in fcntl failing with EBADF once it is closed.
bool fdOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Relies on next being null for a record that the loop does not hold.
bool registered(const evloopReady &r) {
  return r.next != nullptr;
}

struct Pipe {
  int fd[2];
  Pipe() { EXPECT_EQ(0, pipe(fd)); }
  ~Pipe() {
    if (fd[0] >= 0) close(fd[0]);
    if (fd[1] >= 0) close(fd[1]);
  }
  // The write blocks if the pipe is full, so tests put only short texts here.
  void put(const std::string &s) { ASSERT_EQ((ssize_t)s.size(), write(fd[1], s.data(), s.size())); }
  std::string drain() {
    std::string s;
    char buf[65536];
    int fl = fcntl(fd[0], F_GETFL);
    // Nonblocking mode makes the read loop end when the pipe is empty, instead of waiting for a
    // writer in this same thread. The old flags are put back afterwards.
    fcntl(fd[0], F_SETFL, fl | O_NONBLOCK);
    ssize_t n;
    while ((n = read(fd[0], buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    fcntl(fd[0], F_SETFL, fl);
    return s;
  }
  int take(int which) {  // hands one end to a reader/writer, which owns it
    int f = fd[which];
    // Keeps the destructor from closing a number that the new owner closes, and which may by then
    // belong to another file.
    fd[which] = -1;
    return f;
  }
};

// ---- reader ----

struct ReaderOwner {
  bufrd r;
  std::vector<int> counts;  // count seen at each handler call
  std::vector<int> ended;
  int consumeEach = 0;  // bytes to consume per call (0: none)
  bool destroyOnEnd = false;
};

// Records the state before acting on it, so the lists show what the handler was given. After a
// destroy it returns at once and leaves the reader alone.
void readerHandler(void *cookie) {
  ReaderOwner *o = static_cast<ReaderOwner *>(cookie);
  o->counts.push_back(o->r.count);
  o->ended.push_back(o->r.ended);
  if (o->r.ended && o->destroyOnEnd) {
    bufrdDestroy(&o->r);
    return;
  }
  if (o->consumeEach && o->r.count > 0)
    bufrdConsume(&o->r, o->r.count < o->consumeEach ? o->r.count : o->consumeEach);
}

class BufioTest : public LoopTest {};

// With room for 8 bytes, 20 waiting bytes are taken in portions, and the rest stays in the pipe
// until the owner makes room.
TEST_F(BufioTest, SmallReaderPausesWhenFullAndResumesAfterConsume) {
  Pipe p;
  ReaderOwner o;
  bufrdCreate(&o.r, "small", p.take(0), 8, readerHandler, &o);
  EXPECT_TRUE(registered(o.r.ready));
  p.put("0123456789abcdefghij");  // 20 bytes
  evloopOnce();
  ASSERT_EQ(std::vector<int>{8}, o.counts);
  EXPECT_FALSE(registered(o.r.ready));  // paused: the buffer is full
  EXPECT_EQ(0, memcmp(o.r.buffer, "01234567", 8));
  // Taking 5 of the 8 bytes moves the remaining "567" to the front and frees room, which is what
  // registers the reader again.
  bufrdConsume(&o.r, 5);
  EXPECT_TRUE(registered(o.r.ready));
  EXPECT_EQ(0, memcmp(o.r.buffer, "567", 3));
  // More than the buffer can hold, so each handler call from here on takes all there is.
  o.consumeEach = 100;
  o.counts.clear();
  for (int i = 0; i < 4 && o.r.count + 0 < 100; i++) evloopOnce();
  // 3 held + 5 read = 8, consumed; then the last 7 arrive.
  EXPECT_EQ(8, o.counts.at(0));
  EXPECT_EQ(0, o.counts.at(1));  // called again after consuming, count now 0
  bufrdDestroy(&o.r);
}

TEST_F(BufioTest, LinesAreTakenOneAtATime) {
  Pipe p;
  ReaderOwner o;
  // Without a handler the reader just collects bytes, and the test takes them out itself.
  bufrdCreate(&o.r, "lines", p.take(0), 64, nullptr, nullptr);
  p.put("ab\ncd");
  evloopOnce();
  char *l = bufrdLineDup(&o.r);
  ASSERT_NE(nullptr, l);
  EXPECT_STREQ("ab", l);
  free(l);
  EXPECT_EQ(2, o.r.count);
  // "cd" has no newline yet, so it is no line and stays in the buffer.
  EXPECT_EQ(nullptr, bufrdLineDup(&o.r));
  // The buffer now holds "cd\r\n\n": a line "cd\r" followed by an empty line. An empty line comes
  // back as "", which is different from the null that means no complete line.
  p.put("\r\n\n");
  evloopOnce();
  l = bufrdLineDup(&o.r);
  EXPECT_STREQ("cd\r", l);  // a carriage return stays in the text
  free(l);
  l = bufrdLineDup(&o.r);
  ASSERT_NE(nullptr, l);
  EXPECT_STREQ("", l);
  free(l);
  EXPECT_EQ(0, o.r.count);
  EXPECT_EQ(nullptr, bufrdLineDup(&o.r));
  bufrdDestroy(&o.r);
}

TEST_F(BufioTest, OverConsumingChangesNothing) {
  LogCapture log;
  Pipe p;
  ReaderOwner o;
  bufrdCreate(&o.r, "over", p.take(0), 16, nullptr, nullptr);
  p.put("xyz");
  evloopOnce();
  // Asking for 4 of 3 bytes is refused as a whole, not cut down to 3.
  bufrdConsume(&o.r, 4);
  EXPECT_EQ(3, o.r.count);
  EXPECT_EQ(0, memcmp(o.r.buffer, "xyz", 3));
  EXPECT_TRUE(log.has("Redundant bufrdConsume call!"));
  bufrdDestroy(&o.r);
}

TEST_F(BufioTest, EndOfInputCallsHandlerWhichDestroys) {
  LogCapture log;
  // The end-of-input message is looked for at this level; the last line of the test sets the
  // module back to errors only.
  dbgModuleLevelSet(bufrdS.mod, DBG_INFO);
  Pipe p;
  ReaderOwner o;
  o.destroyOnEnd = true;
  int fd = p.take(0);
  bufrdCreate(&o.r, "eof", fd, 16, readerHandler, &o);
  p.put("tail");
  close(p.take(1));
  // This pass delivers the 4 bytes and the next one finds the end of input, so data and end reach
  // the handler as separate calls.
  evloopOnce();
  evloopOnce();
  ASSERT_EQ(2u, o.counts.size());
  EXPECT_EQ(4, o.counts[0]);
  EXPECT_EQ(0, o.ended[0]);
  EXPECT_EQ(1, o.ended[1]);
  EXPECT_TRUE(log.has("EOF on fd"));
  EXPECT_FALSE(fdOpen(fd));
  EXPECT_EQ(0, evloopS.readyCount);
  dbgModuleLevelSet(bufrdS.mod, DBG_ERR);
}

TEST_F(BufioTest, ReadErrorEndsReader) {
  LogCapture log;
  dbgModuleLevelSet(bufrdS.mod, DBG_INFO);
  ReaderOwner o;
  int fd = open("/dev/null", O_WRONLY);  // reading it fails with EBADF
  bufrdCreate(&o.r, "err", fd, 16, readerHandler, &o);
  // Called directly, so the test does not depend on the loop reporting this descriptor as
  // readable.
  bufrdReady(&o.r);
  EXPECT_EQ(std::vector<int>{1}, o.ended);
  EXPECT_FALSE(registered(o.r.ready));
  EXPECT_TRUE(log.has("Read error (errno 9) on fd"));
  bufrdDestroy(&o.r);
  EXPECT_FALSE(fdOpen(fd));
  dbgModuleLevelSet(bufrdS.mod, DBG_ERR);
}

// The owner frees the memory that holds the reader from inside its handler.
struct HeapOwner {
  bufrd r;
  int calls = 0;
};
// Kept outside the owner, because the owner is gone when the test wants the number.
int heapOwnerCalls;
void freeingHandler(void *cookie) {
  HeapOwner *o = static_cast<HeapOwner *>(cookie);
  heapOwnerCalls++;
  bufrdConsume(&o->r, o->r.count);  // count changes: the loop would go on
  // The destroy must come before the delete, since it takes the record out of the loop while its
  // memory is still valid.
  bufrdDestroy(&o->r);
  delete o;
}

TEST_F(BufioTest, HandlerMayDestroyAndFreeTheReader) {
  Pipe p;
  HeapOwner *o = new HeapOwner;
  heapOwnerCalls = 0;
  bufrdCreate(&o->r, "heap", p.take(0), 16, freeingHandler, o);
  p.put("bye");
  evloopOnce();  // under ASan a touch of the freed record would fail here
  EXPECT_EQ(1, heapOwnerCalls);
  EXPECT_EQ(0, evloopS.readyCount);
}

TEST_F(BufioTest, DescriptorZeroIsNeverClosed) {
  // Standard input is replaced by a pipe end for this test and put back at the end, so the tests
  // that follow are not affected.
  int saved = dup(0);
  Pipe p;
  ASSERT_EQ(0, dup2(p.fd[0], 0));
  ReaderOwner o;
  bufrdCreate(&o.r, "stdin", 0, 8, nullptr, nullptr);
  bufrdDestroy(&o.r);
  EXPECT_TRUE(fdOpen(0));
  bufwr w;
  bufwrCreate(&w, "fd0", 0, 0, nullptr, nullptr);
  bufwrDestroyNow(&w);
  EXPECT_TRUE(fdOpen(0));
  if (saved >= 0) {
    dup2(saved, 0);
    close(saved);
  }
}

// ---- writer ----

struct WriterOwner {
  bufwr w;
  std::vector<int> pendingSeen;
  std::vector<int> flagsSeen;
};

void writerHandler(void *cookie) {
  WriterOwner *o = static_cast<WriterOwner *>(cookie);
  o->pendingSeen.push_back(o->w.pending);
  o->flagsSeen.push_back(o->w.flags);
}

TEST_F(BufioTest, GrowableBufferGrowsInKilobytesAndIsGivenBack) {
  Pipe p;
  WriterOwner o;
  bufwrCreate(&o.w, "grow", p.take(1), 0, writerHandler, &o);
  EXPECT_EQ(0, o.w.capacity);
  std::string a(10, 'a'), b(1023, 'b');
  ASSERT_EQ(0, bufwrWrite(&o.w, a.data(), 10));
  EXPECT_EQ(1024, o.w.capacity);
  EXPECT_TRUE(o.w.flags & BUFWR_OWN_BUFFER);
  // 10 pending bytes and 1023 more make 1033, which does not fit in 1024, so the capacity goes up
  // to 2048.
  ASSERT_EQ(0, bufwrWrite(&o.w, b.data(), 1023));
  EXPECT_EQ(2048, o.w.capacity);
  EXPECT_EQ(1033, o.w.pending);
  evloopOnce();
  EXPECT_EQ(0, o.w.pending);
  EXPECT_EQ(nullptr, o.w.buffer);  // a burst's memory is given back
  EXPECT_EQ(0, o.w.capacity);
  EXPECT_EQ(a + b, p.drain());
  EXPECT_EQ(std::vector<int>{0}, o.pendingSeen);
  EXPECT_FALSE(registered(o.w.ready));

  // An idle writer is not registered; the first queued bytes bring it back into the loop.
  ASSERT_EQ(0, bufwrWriteString(&o.w, "small"));
  EXPECT_TRUE(registered(o.w.ready));
  evloopOnce();
  EXPECT_EQ(1024, o.w.capacity);  // a 1024-byte buffer stays
  EXPECT_NE(nullptr, o.w.buffer);
  EXPECT_EQ("small", p.drain());
  bufwrDestroyNow(&o.w);
}

TEST_F(BufioTest, FixedCallerBuffer) {
  Pipe p;
  WriterOwner o;
  char buf[16];
  bufwrCreate(&o.w, "fixed", p.take(1), 0, nullptr, nullptr);
  bufwrBufferSet(&o.w, buf, 16);
  EXPECT_EQ(BUFWR_FIXED, o.w.flags);
  std::string s15(15, 'x'), s16(16, 'y');
  // 15 bytes fit below the capacity of 16 and are held back, while the 16 bytes written further
  // down would fill the buffer and go out at once.
  ASSERT_EQ(0, bufwrWrite(&o.w, s15.data(), 15));
  EXPECT_EQ(15, o.w.pending);
  EXPECT_EQ("", p.drain());
  evloopOnce();
  EXPECT_EQ(s15, p.drain());
  ASSERT_EQ(0, bufwrWrite(&o.w, s16.data(), 16));  // straight to the pipe
  EXPECT_EQ(0, o.w.pending);
  EXPECT_EQ(s16, p.drain());
  // Pending bytes are flushed first, then the big write goes straight out.
  ASSERT_EQ(0, bufwrWrite(&o.w, "ab", 2));
  ASSERT_EQ(0, bufwrWrite(&o.w, s16.data(), 16));
  EXPECT_EQ("ab" + s16, p.drain());
  EXPECT_EQ(buf, o.w.buffer);
  // The caller's buffer is never reallocated; the writer stays usable.
  EXPECT_EQ(1, bufwrGrow(&o.w, 64));
  EXPECT_EQ(buf, o.w.buffer);
  EXPECT_EQ(BUFWR_FIXED, o.w.flags);
  bufwrDestroyNow(&o.w);  // the caller's buffer is not freed (ASan checks)
}

TEST_F(BufioTest, BufferSetVariants) {
  LogCapture log;
  Pipe p;
  bufwr w;
  bufwrCreate(&w, "set", p.take(1), 0, nullptr, nullptr);
  // A null buffer with a size makes the writer allocate one that it owns but does not grow.
  bufwrBufferSet(&w, nullptr, 100);
  EXPECT_EQ(BUFWR_FIXED | BUFWR_OWN_BUFFER, w.flags);
  EXPECT_EQ(100, w.capacity);
  ASSERT_EQ(0, bufwrWrite(&w, "q", 1));
  bufwrBufferSet(&w, nullptr, 0);  // refused while bytes are pending
  EXPECT_TRUE(log.has("bufwrBufferSet on not empty!"));
  EXPECT_EQ(100, w.capacity);
  evloopOnce();
  EXPECT_EQ("q", p.drain());
  char lent[4];
  bufwrBufferSet(&w, lent, 0);  // capacity 0: every write goes straight out
  EXPECT_EQ(BUFWR_FIXED, w.flags);
  ASSERT_EQ(0, bufwrWrite(&w, "zz", 2));
  EXPECT_EQ(0, w.pending);
  EXPECT_EQ("zz", p.drain());
  // A null buffer with size 0 clears both flags, so the next write allocates 1024 bytes again.
  bufwrBufferSet(&w, nullptr, 0);  // growable again
  EXPECT_EQ(0, w.flags);
  ASSERT_EQ(0, bufwrWrite(&w, "g", 1));
  EXPECT_EQ(1024, w.capacity);
  bufwrDestroyNow(&w);
}

TEST_F(BufioTest, DelayedDestroyDrainsFirst) {
  Pipe p;
  bufwr w;
  int fd = p.take(1);
  bufwrCreate(&w, "delayed", fd, 0, nullptr, nullptr);
  ASSERT_EQ(0, bufwrWriteString(&w, "last words"));
  // Returns with the bytes still pending, so w has to stay valid until the loop has flushed it.
  bufwrDestroyDelayed(&w);
  EXPECT_TRUE(fdOpen(fd));
  EXPECT_TRUE(w.flags & BUFWR_DESTROY_DRAINED);
  evloopOnce();
  EXPECT_FALSE(fdOpen(fd));
  EXPECT_EQ("last words", p.drain());
  EXPECT_EQ(0, evloopS.readyCount);

  Pipe q;
  int fd2 = q.take(1);
  // The same record may be set up again once the earlier writer has been destroyed.
  bufwrCreate(&w, "idle", fd2, 0, nullptr, nullptr);
  bufwrDestroyDelayed(&w);  // nothing pending: at once
  EXPECT_FALSE(fdOpen(fd2));
}

TEST_F(BufioTest, LowWaterZeroHandlerOnlyWhenDrained) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  int small = 4096;
  // A small send buffer makes the 200000 bytes leave in many parts, so there are passes that end
  // with bytes still pending.
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  WriterOwner o;
  bufwrCreate(&o.w, "lw", sv[0], 0, writerHandler, &o);
  // A blocking write would hang here, because the same thread also has to empty the other end.
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  std::string big(200000, 'z');
  ASSERT_EQ(0, bufwrWrite(&o.w, big.data(), (int)big.size()));
  std::string got;
  char buf[65536];
  for (int i = 0; i < 2000 && got.size() < big.size(); i++) {
    size_t calls = o.pendingSeen.size();
    evloopOnce();
    if (o.w.pending > 0) {
      // As long as bytes remain, the pass must not have called the handler.
      EXPECT_EQ(calls, o.pendingSeen.size());
    }
    ssize_t n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.append(buf, (size_t)n);
  }
  EXPECT_EQ(big.size(), got.size());
  ASSERT_FALSE(o.pendingSeen.empty());
  for (int pend : o.pendingSeen) EXPECT_EQ(0, pend);
  bufwrDestroyNow(&o.w);
  close(sv[1]);
}

TEST_F(BufioTest, HandlerAtLowWaterMark) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  int small = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  WriterOwner o;
  // The writer starts above this mark with 200000 bytes and crosses it on the way down.
  const unsigned mark = 150000;
  bufwrCreate(&o.w, "mark", sv[0], mark, writerHandler, &o);
  std::string big(200000, 'm');
  ASSERT_EQ(0, bufwrWrite(&o.w, big.data(), (int)big.size()));
  char buf[65536];
  for (int i = 0; i < 2000 && o.pendingSeen.empty(); i++) {
    evloopOnce();
    (void)recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
  }
  ASSERT_FALSE(o.pendingSeen.empty());
  EXPECT_LE((unsigned)o.pendingSeen[0], mark);
  // Bytes still pending show that the call came at the mark and not only once everything was sent.
  EXPECT_GT(o.pendingSeen[0], 0);
  bufwrDestroyNow(&o.w);
  close(sv[1]);
}

TEST_F(BufioTest, WriteFailureIsReportedAndRefusesMore) {
  LogCapture log;
  Pipe p;
  WriterOwner o;
  bufwrCreate(&o.w, "broken", p.take(1), 0, writerHandler, &o);
  close(p.take(0));
  // Succeeds although nobody can read, because the bytes are only queued; the error appears in the
  // next pass.
  ASSERT_EQ(0, bufwrWriteString(&o.w, "nobody listens"));
  evloopOnce();  // EPIPE, not SIGPIPE: the loop ignores that signal
  ASSERT_EQ(1u, o.flagsSeen.size());
  // Only the two low bits are compared, since other flags may be set as well.
  EXPECT_EQ(BUFWR_FAILED | BUFWR_WRITE_FAILED, o.flagsSeen[0] & 0x03);
  EXPECT_TRUE(log.has("Write failure (errno 32)"));
  EXPECT_FALSE(registered(o.w.ready));
  EXPECT_EQ(1, bufwrWriteString(&o.w, "more"));
  bufwrDestroyDelayed(&o.w);  // failed: destroyed at once
  EXPECT_EQ(0, o.w.ready.fd);
}

TEST_F(BufioTest, ForcedWriteFailure) {
  LogCapture log;
  Pipe p;
  bufwr w;
  char buf[4];
  bufwrCreate(&w, "forced", p.take(1), 0, nullptr, nullptr);
  bufwrBufferSet(&w, buf, 4);
  close(p.take(0));
  // 15 characters do not fit in 4 bytes, so the write happens inside this call and its failure is
  // returned here, without a pass of the loop.
  EXPECT_EQ(1, bufwrWriteString(&w, "too long for it"));
  EXPECT_EQ(BUFWR_FAILED | BUFWR_WRITE_FAILED, w.flags & 0x03);
  EXPECT_TRUE(log.has("Write failure (errno 32)"));
  bufwrDestroyNow(&w);
}

TEST_F(BufioTest, FailedWriterWithDelayedDestroyIsNotLeaked) {
  Pipe p;
  bufwr w;
  int fd = p.take(1);
  bufwrCreate(&w, "leak", fd, 0, nullptr, nullptr);
  ASSERT_EQ(0, bufwrWriteString(&w, "abc"));
  // Three bytes are pending, so the destroy is put off until the loop handles the writer.
  bufwrDestroyDelayed(&w);
  close(p.take(0));
  evloopOnce();  // the flush fails: the writer must go, with its descriptor
  EXPECT_FALSE(fdOpen(fd));
  EXPECT_EQ(0, evloopS.readyCount);
}

}  // namespace

namespace {

TEST_F(BufioTest, WriterFailingAfterDelayedDestroyIsDestroyedAtReadiness) {
  Pipe p;
  bufwr w;
  char buf[4];
  int fd = p.take(1);
  bufwrCreate(&w, "late-fail", fd, 0, nullptr, nullptr);
  bufwrBufferSet(&w, buf, 4);
  ASSERT_EQ(0, bufwrWriteString(&w, "ab"));
  bufwrDestroyDelayed(&w);
  close(p.take(0));
  // 2 pending and 8 new bytes exceed the 4 of the buffer. The failure is flagged but the writer is
  // not destroyed inside the call, so w can still be examined; the next pass removes it and closes
  // the descriptor.
  EXPECT_EQ(1, bufwrWriteString(&w, "too long"));  // forced flush fails
  EXPECT_TRUE(w.flags & BUFWR_FAILED);
  evloopOnce();
  EXPECT_FALSE(fdOpen(fd));
  EXPECT_EQ(0, evloopS.readyCount);
}

}  // namespace
