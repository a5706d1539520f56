// Unit tests of command input: line assembly, standard output while a line
// runs, command files, prompts and the blocking line and packet input, and
// the bounds of its waits on a silent operator and on command files that
// never end.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "cmd/cmd_input_bounds.h"
#include "evloop_test_util.h"

using looptest::LogCapture;

namespace {

std::vector<std::string> said;

void recordSay(cmdContext *, char *arg) {
  char *l = cmdLineDup(arg);
  said.push_back(l ? l : "");
  free(l);
}
void printHandler(cmdContext *, char *arg) {
  char *l = cmdLineDup(arg);
  printf("stdout:%s\n", l ? l : "");
  free(l);
}
int packetResult;
unsigned char packet[64];
int packetCapacity = 64;
void packetHandler(cmdContext *ctx, char *) {
  packetResult = cmdInputPacket(ctx, packet, packetCapacity);
}

const cmdMenuItem subMenu[] = {
    {"say", recordSay, nullptr, nullptr},
    {"q", cmdQuit, nullptr, cmdQuitHelp},
    {nullptr, nullptr, nullptr, nullptr},
};
const cmdMenuItem testMenu[] = {
    {"say", recordSay, nullptr, nullptr},     {"print", printHandler, nullptr, nullptr},
    {"pkt", packetHandler, nullptr, nullptr}, {"q", cmdQuit, nullptr, cmdQuitHelp},
    {"sub", cmdMenu, subMenu, nullptr},       {nullptr, nullptr, nullptr, nullptr},
};

// A root context on the test menu whose output goes to a temporary file.
struct Root {
  cmdContext *ctx;
  FILE *out;
  char line[2048];
  int pos = 0;
  Root() {
    ctx = cmdContextCreate(nullptr);
    out = tmpfile();
    cmdContextOutFileSet(ctx, out);
    cmdContextMenuSet(ctx, testMenu);
  }
  ~Root() {
    cmdContextDestroy(ctx);
    fclose(out);
  }
  int feed(const std::string &s, int size = 2048) {
    return cmdInputAdd(ctx, line, &pos, size, s.data(), (int)s.size());
  }
  std::string output() {
    fflush(out);
    rewind(out);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, out)) > 0) s.append(buf, n);
    return s;
  }
};

class CmdInputTest : public ::testing::Test {
 protected:
  void SetUp() override { said.clear(); }
};

TEST_F(CmdInputTest, LineInChunksRunsOnceAfterNewline) {
  Root r;
  EXPECT_EQ(0, r.feed("sa"));
  EXPECT_EQ(0, r.feed("y hello"));
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(0, r.feed("\n"));
  EXPECT_EQ(std::vector<std::string>{"hello"}, said);
  EXPECT_EQ(0, r.pos);
}

TEST_F(CmdInputTest, SeveralLinesInOneChunkAndCarriageReturns) {
  Root r;
  r.feed("say a\r\nsay b\nsay c");
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), said);
  r.feed("\n");
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), said);
}

TEST_F(CmdInputTest, OverlongLinesAreDroppedSilently) {
  struct {
    const char *input;
    std::vector<std::string> runs;
  } cases[] = {
      {"say 12345\nsay ok\n", {"ok"}},       // 9 characters do not fit in 8
      {"say 123\nsay ok\n", {"123", "ok"}},  // 7 do
      {"say 1234\nsay ok\n", {"ok"}},        // 8 need the terminator's byte too
      {"say 123456789012345678\n\nsay ok\n", {"ok"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.input);
    said.clear();
    Root r;
    LogCapture log;
    r.feed(c.input, 8);
    EXPECT_EQ(c.runs, said);
    EXPECT_EQ(0, r.ctx->discarding);
  }
}

TEST_F(CmdInputTest, QuitStopsInputAndPrompt) {
  Root r;
  cmdContextAutoPromptSet(r.ctx, 1);
  EXPECT_EQ("@ ", r.output());
  EXPECT_EQ(1, r.feed("q\nsay never\n"));
  EXPECT_TRUE(said.empty());
  EXPECT_EQ("@ ", r.output());  // no prompt after the quitting line
  EXPECT_EQ(1, cmdInputAdd(nullptr, r.line, &r.pos, 2048, "x\n", 2));
}

TEST_F(CmdInputTest, SubmenuPromptAndLeaving) {
  Root r;
  cmdContextAutoPromptSet(r.ctx, 1);
  EXPECT_EQ(0, r.feed("sub\nsay in\nq\nsay out\n"));
  EXPECT_EQ((std::vector<std::string>{"in", "out"}), said);
  EXPECT_EQ("@ @sub @sub @ @ ", r.output());
}

TEST_F(CmdInputTest, PromptHandlerOfRootOnlyAtTopLevel) {
  Root r;
  cmdContextPromptHandlerSet(r.ctx, [](cmdContext *c) { cmdf(c, "custom> "); });
  cmdContextAutoPromptSet(r.ctx, 1);
  cmdContextAutoPromptSet(r.ctx, 1);  // already on: no second prompt
  r.feed("sub\nq\n");
  EXPECT_EQ("custom> @sub custom> ", r.output());
}

TEST_F(CmdInputTest, StandardOutputGoesToSessionWhileLineRuns) {
  Root r;
  char path[] = "/tmp/cmd_input_outXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  cmdContextOutFdSet(r.ctx, fd);
  struct stat before, after;
  fstat(1, &before);
  r.feed("print to-session\n");
  fstat(1, &after);
  EXPECT_EQ(before.st_ino, after.st_ino);  // descriptor 1 is back
  char buf[64] = {0};
  ASSERT_GT(pread(fd, buf, sizeof buf - 1, 0), 0);
  EXPECT_STREQ("stdout:to-session\n", buf);
  close(fd);
}

std::string writeTemp(const std::string &content) {
  char path[] = "/tmp/cmd_input_fileXXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ((ssize_t)content.size(), write(fd, content.data(), content.size()));
  close(fd);
  return path;
}

TEST_F(CmdInputTest, CommandFiles) {
  Root r;
  std::string f = writeTemp("say one\nsay two\nsay three");
  EXPECT_EQ(0, cmdInputFromFile(r.ctx, f.c_str(), nullptr, 0));
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), said);  // last line lacks newline
  unlink(f.c_str());

  said.clear();
  LogCapture log;
  std::string g = writeTemp("say a\nq\nsay b\n");
  char small[16];
  int rc = cmdInputFromFile(r.ctx, g.c_str(), small, sizeof small);
  EXPECT_GT(rc, 0);
  EXPECT_EQ(std::vector<std::string>{"a"}, said);
  EXPECT_TRUE(log.has("Execution error from file " + g));
  unlink(g.c_str());

  EXPECT_EQ(1, cmdInputFromFile(r.ctx, "/nonexistent/cmds", nullptr, 0));
  EXPECT_TRUE(log.has("ERR: Failed to open cmd file /nonexistent/cmds"));
  EXPECT_EQ(1, cmdInputFromFile(nullptr, "/dev/null", nullptr, 0));
  Root fresh;
  EXPECT_LT(cmdInputFromFile(fresh.ctx, "/", nullptr, 0), 0);  // reading a directory fails
  EXPECT_TRUE(log.has("Read error from file /"));
}

// Chain root -> children with the given names ("" = no name).
std::string prompt(const std::vector<std::string> &names, int size) {
  cmdContext *root = cmdContextCreate(nullptr);
  cmdContext *c = root;
  for (size_t i = 0; i < names.size(); i++) {
    cmdContext *n = c;
    if (i > 0) {
      n = cmdContextCreate(nullptr);
      n->parent = c;
      c->child = n;
    }
    if (!names[i].empty()) n->name = strdup(names[i].c_str());
    c = n;
  }
  char buf[128];
  memset(buf, '#', sizeof buf);
  buf[sizeof buf - 1] = '\0';
  cmdPromptMake(root, buf, size);
  cmdContextDestroy(root);
  return buf[0] == '#' ? "(untouched)" : std::string(buf);
}

TEST_F(CmdInputTest, PromptTexts) {
  std::string n47(47, 'n'), n46(46, 'm');
  struct {
    std::vector<std::string> names;
    int size;
    std::string expect;
  } cases[] = {
      {{""}, 50, "@ "},
      {{"", "dbg"}, 50, "@dbg "},
      {{"ap", "dbg"}, 50, "@ap.dbg "},
      {{"", "a", "", "b"}, 50, "@a.b "},  // contexts without a name are left out
      {{n47}, 50, "...>"},
      {{n46}, 50, n46 + " "},                        // fits only without "@": restarted
      {{"abc", "defg", "hi"}, 15, "@abc.defg.hi "},  // room 12: just fits
      {{"abc", "defg", "hi"}, 14, ".hi "},           // room 11: only the last name stays
      {{"abcdef"}, 6, "..>"},
      {{"abcdef"}, 5, ".>"},
      {{"a"}, 4, "(untouched)"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.expect);
    EXPECT_EQ(c.expect, prompt(c.names, c.size));
  }
  char keep[8] = "same";
  cmdPromptMake(nullptr, keep, sizeof keep);
  EXPECT_STREQ("same", keep);
}

struct Session {
  int sv[2];
  FILE *stream;
  cmdContext *ctx;
  explicit Session(int type = SOCK_STREAM) {
    EXPECT_EQ(0, socketpair(AF_UNIX, type, 0, sv));
    fcntl(sv[0], F_SETFL, O_NONBLOCK);  // like a shell session socket
    stream = fdopen(sv[0], "w");
    ctx = cmdContextCreate(nullptr);
    cmdContextOutFileSet(ctx, stream);
    cmdContextMenuSet(ctx, testMenu);
  }
  ~Session() {
    cmdContextDestroy(ctx);
    fclose(stream);
    close(sv[1]);
  }
  void operatorTypes(const std::string &s) {
    ASSERT_EQ((ssize_t)s.size(), write(sv[1], s.data(), s.size()));
  }
};

TEST_F(CmdInputTest, InputLineReadsUpToLineEndAndRestoresFlags) {
  Session s;
  char buf[32];
  s.operatorTypes("hello\r");
  EXPECT_EQ(6, cmdInputLine(s.ctx, buf, sizeof buf));
  EXPECT_EQ(0, memcmp(buf, "hello\r", 6));
  EXPECT_TRUE(fcntl(s.sv[0], F_GETFL) & O_NONBLOCK);
  s.operatorTypes("0123456789");  // fills the buffer without a line end
  EXPECT_EQ(-1, cmdInputLine(s.ctx, buf, 8));
  EXPECT_TRUE(fcntl(s.sv[0], F_GETFL) & O_NONBLOCK);
  shutdown(s.sv[1], SHUT_WR);
  char rest[8];
  EXPECT_EQ(2, read(s.sv[0], rest, sizeof rest));
  EXPECT_EQ(-1, cmdInputLine(s.ctx, buf, sizeof buf));  // connection closed
}

TEST_F(CmdInputTest, HexPackets) {
  const std::string full0 = "0000 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n";
  const std::string full1 = "0010 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e ff\n";
  struct {
    std::vector<std::string> lines;
    int capacity;
    int expect;
    bool pasted = false;  // all lines in one read, not one read each
  } cases[] = {
      {{full0, full1, "\n"}, 64, 32},
      {{"0000 aa bb cc\n"}, 64, 3},
      {{full0}, 10, -1},
      {{full0, full1}, 20, -1},
      {{full0, "0010 7f\n"}, 64, 17},
      {{"   \n"}, 64, -1},  // not empty, nothing parsed
      {{"\r\n"}, 64, 0},
      {{"zz\n"}, 64, 0},
      {{full0, full1, "\n"}, 64, 32, true},
      {{"0000 aa\r\n", "0010 bb\r\n"}, 64, 1, true},  // a short line ends it
      {{full0.substr(0, full0.size() - 1) + "\r", "0010 7f\r"}, 64, 17, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.lines[0] + (c.pasted ? " (pasted)" : ""));
    // Packets keep the lines apart: each read returns one line, as when
    // an operator types them one by one.  A stream delivers a pasted dump
    // in one read.
    Session s(c.pasted ? SOCK_STREAM : SOCK_SEQPACKET);
    std::string all;
    for (auto &l : c.lines) all += l;
    if (c.pasted)
      s.operatorTypes(all);
    else
      for (auto &l : c.lines) s.operatorTypes(l);
    packetCapacity = c.capacity;
    memset(packet, 0, sizeof packet);
    packetResult = -99;
    char line[64];
    int pos = 0;
    cmdInputAdd(s.ctx, line, &pos, sizeof line, "pkt\n", 4);
    EXPECT_EQ(c.expect, packetResult);
    if (c.expect == 1) {
      EXPECT_EQ(0xaa, packet[0]);
    }
    if (c.expect == 17) {
      EXPECT_EQ(0x7f, packet[16]);
    }
    if (c.expect == 32) {
      EXPECT_EQ(0x00, packet[0]);
      EXPECT_EQ(0x0f, packet[15]);
      EXPECT_EQ(0x10, packet[16]);
      EXPECT_EQ(0xff, packet[31]);
    }
  }
  packetCapacity = 64;
  Session closed;
  shutdown(closed.sv[1], SHUT_WR);
  EXPECT_EQ(-1, cmdInputPacket(closed.ctx, packet, 64));
}

TEST_F(CmdInputTest, AutoPromptSetOnReferenceContextByNull) {
  FILE *out = tmpfile();
  cmdContextOutFileSet(nullptr, out);
  cmdContextAutoPromptSet(nullptr, 1);
  EXPECT_EQ(1, cmdReferenceContext.autoPrompt);
  cmdContextAutoPromptSet(nullptr, 0);
  cmdContextOutFileSet(nullptr, nullptr);
  rewind(out);
  char buf[8] = {0};
  EXPECT_EQ(2u, fread(buf, 1, sizeof buf, out));
  EXPECT_STREQ("@ ", buf);
  fclose(out);
}

// --- Bounds of the waits -------------------------------------------------

// The shortened waits of these tests, and how long a caller may take at
// most before it counts as held up (well below the real line limit).
constexpr int kShortWaitMs = 200;
constexpr int kHeldUpMs = 3000;

int64_t nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

struct Watched {
  int status = -1;  // exit status of the caller
  int ms = 0;       // its run time (from the first SIGTERM when one is sent)
  bool killed = false;
};

// Runs fn in a caller process, killed when it runs past kHeldUpMs. With
// `term`, SIGTERM is sent every 50 ms from 100 ms on (one sent before the
// caller waits does not count). The process is made with a plain clone
// system call: the C library's fork crashes its child under qemu-arm.
Watched runWatched(const std::function<int()> &fn, bool term = false) {
  fflush(stdout);
  fflush(stderr);
  Watched w;
  int64_t start = nowMs(), firstTerm = 0, lastTerm = 0;
  pid_t pid = (pid_t)syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (pid == 0) _exit(fn());
  if (pid < 0) return w;
  int st = 0;
  for (;;) {
    if (waitpid(pid, &st, WNOHANG) == pid) break;
    int64_t now = nowMs();
    if (term && now - start >= 100 && now - lastTerm >= 50) {
      if (!firstTerm) firstTerm = now;
      kill(pid, SIGTERM);
      lastTerm = now;
    }
    if (now - (firstTerm ? firstTerm : start) > kHeldUpMs) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      w.killed = true;
      break;
    }
    struct timespec pause = {0, 5000000};
    nanosleep(&pause, nullptr);
  }
  w.ms = (int)(nowMs() - (firstTerm ? firstTerm : start));
  w.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return w;
}

class CmdInputBoundsTest : public CmdInputTest {
 protected:
  void SetUp() override {
    CmdInputTest::SetUp();
    cmdInputBounds = {kShortWaitMs, kShortWaitMs};
  }
  void TearDown() override { cmdInputBounds = {kCmdInputLineWaitMs, kCmdFileWaitMs}; }
};

TEST_F(CmdInputBoundsTest, SilentOperatorEndsTheLineAndThePacket) {
  // What the operator typed before going silent (the connection stays
  // open), and whether a packet or a line is asked for.
  struct {
    const char *what, *typed;
    bool packet;
  } cases[] = {
      {"nothing typed", "", false},
      {"a line without its end", "abc", false},
      {"one full dump line, then nothing", "0000 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n",
       true},
  };
  for (const auto &c : cases) {
    Watched w = runWatched([&] {
      Session s;
      s.operatorTypes(c.typed);
      if (c.packet) {
        packetResult = -99;
        char line[64];
        int pos = 0;
        cmdInputAdd(s.ctx, line, &pos, sizeof line, "pkt\n", 4);
        return packetResult == -1 ? 0 : 1;
      }
      char buf[64];
      int r = cmdInputLine(s.ctx, buf, sizeof buf);
      int e = errno;
      if (r != -1) return 1;
      if (e != ETIMEDOUT) return 2;
      return (fcntl(s.sv[0], F_GETFL) & O_NONBLOCK) ? 0 : 3;  // flags restored
    });
    EXPECT_FALSE(w.killed) << c.what << ": still waiting after " << w.ms << " ms";
    EXPECT_EQ(0, w.status) << c.what;
    EXPECT_GE(w.ms, kShortWaitMs) << c.what;
  }
}

volatile sig_atomic_t termSeen;
void onTerm(int) {
  termSeen = 1;
}

TEST_F(CmdInputBoundsTest, SignalEndsTheWaitForTheOperator) {
  // With the full time limit and a SIGTERM handler that does not stop
  // reads (SA_RESTART): the caller gets control back at once.
  Watched w = runWatched(
      [] {
        cmdInputBounds.lineWaitMs = kCmdInputLineWaitMs;
        struct sigaction sa = {};
        sa.sa_handler = onTerm;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        Session s;
        char buf[64];
        int r = cmdInputLine(s.ctx, buf, sizeof buf);
        int e = errno;
        if (r != -1) return 1;
        if (e != EINTR) return 2;
        return termSeen ? 0 : 3;
      },
      true);
  EXPECT_FALSE(w.killed) << "still waiting " << w.ms << " ms after SIGTERM";
  EXPECT_EQ(0, w.status);
}

TEST_F(CmdInputBoundsTest, CommandFilesThatAreNotRegularFiles) {
  char tmpl[] = "/tmp/cmd_input_fifoXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  std::string fifo = std::string(tmpl) + "/cmds";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  struct {
    const char *what, *path;
    bool writer;  // a writer that keeps the FIFO open after "say x"
    int result;
    std::vector<std::string> said;
  } cases[] = {
      {"a FIFO without a writer", fifo.c_str(), false, 0, {}},
      {"a FIFO whose writer stays", fifo.c_str(), true, -1, {"x"}},
      {"an endless device", "/dev/zero", false, -1, {}},
  };
  for (const auto &c : cases) {
    Watched w = runWatched([&] {
      // Read and write at once: opens without waiting for a reader.
      int wfd = c.writer ? open(c.path, O_RDWR) : -1;
      if (c.writer && (wfd < 0 || write(wfd, "say x\n", 6) != 6)) return 10;
      LogCapture log;
      Root r;
      if (cmdInputFromFile(r.ctx, c.path, nullptr, 0) != c.result) return 1;
      if (said != c.said) return 2;
      if (c.result < 0 && !log.has(std::string("Read error from file ") + c.path)) return 3;
      return 0;
    });
    EXPECT_FALSE(w.killed) << c.what << ": still reading after " << w.ms << " ms";
    EXPECT_EQ(0, w.status) << c.what;
  }
  unlink(fifo.c_str());
  rmdir(tmpl);
}

}  // namespace
