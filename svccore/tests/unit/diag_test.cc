// Remote diagnostic log and its commands, received on loopback.  The log
// is only ever enabled while it points at 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <regex>
#include <string>
#include <vector>

#include "dbg_test_util.h"
#include "svccore.h"

namespace {

// Checks the remote diagnostic log by receiving its datagrams on a loopback UDP socket. A Receiver
// owns a socket on a port the system picks, and SetUp gives that port to the log while the log is
// off; enable() then switches it on once the address is confirmed. Text travels from Dbgf, cmdf,
// diag_write or a parsed command through the log to recv(), which returns one datagram, and
// drain() clears leftovers before an exact check. The state in diagS, dbgS and cmdReferenceContext
// is global, so a change there outlasts a test unless it is undone.
class Receiver {
 public:
  Receiver() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 from the zeroed address lets the system choose a free port, so parallel runs do not
    // collide. getsockname can report the number only after this bind.
    bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~Receiver() { close(fd_); }
  int port() const { return port_; }
  // One datagram, or "<none>" after the timeout.
  std::string recv(int timeoutMs = 2000) {
    pollfd p = {fd_, POLLIN, 0};
    // Anything but 1 is a timeout or a poll failure. Testing it first keeps the blocking receive
    // below from hanging a test that expects silence.
    if (poll(&p, 1, timeoutMs) != 1) return "<none>";
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n < 0 ? "<error>" : std::string(buf, static_cast<size_t>(n));
  }
  // Collects datagrams until 100 ms pass without a new one, so the queue is empty for the next
  // check.
  std::vector<std::string> drain() {
    std::vector<std::string> all;
    for (std::string s; (s = recv(100)) != "<none>";) all.push_back(s);
    return all;
  }

 private:
  int fd_;
  int port_ = 0;
};

class DiagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbgInit();
    dbgFILERedirect(log_.f(), 0);
    // Switched off before the settings change, because a new port takes effect when the log goes
    // from off to on.
    diag_enableLog(0);
    diag_init();
    diag_setServerIP("127.0.0.1");
    diag_setServerPort(rx_.port());
  }
  // Stops sending while rx_ is still open, and takes the main output off log_ before that stream
  // is closed.
  void TearDown() override {
    diag_enableLog(0);
    dbgFileRedirectCancel();
  }
  void enable() {
    // This assertion leaves the helper before the log is switched on, so nothing is sent to an
    // address other than loopback.
    ASSERT_STREQ(diagS.serverIP, "127.0.0.1");
    diag_enableLog(1);
    ASSERT_EQ(diagS.enabled, 1);
  }
  MemOut log_;
  Receiver rx_;
};

TEST_F(DiagTest, DefaultsAndDisabledSendsNothing) {
  diag_init();
  EXPECT_EQ(diagS.enabled, 0);
  EXPECT_STREQ(diagS.serverIP, "192.168.1.2");
  EXPECT_EQ(diagS.serverPort, 5555);
  EXPECT_EQ(diagS.sock, -1);
  // After the defaults are checked, the log is pointed at the receiver again. A datagram sent by
  // mistake would then arrive here, which gives the silence below its meaning.
  diag_setServerIP("127.0.0.1");
  diag_setServerPort(rx_.port());
  diag_write("abc", 3);
  diag_finishEntry();
  // While the log is off, diag_write does not even store the bytes, so nothing old can go out once
  // it is enabled.
  EXPECT_EQ(diagS.pendingLen, 0);
  Dbgf(nullptr, DBG_ERR, "not sent");
  EXPECT_EQ(rx_.recv(200), "<none>");
}

TEST_F(DiagTest, DebugLineCopyHasExactLayout) {
  // dbgS holds this as a heap string, so the old one is freed and the new one comes from strdup. A
  // fixed address makes the start of the datagram predictable.
  free(dbgS.etherAddr);
  dbgS.etherAddr = strdup("0E:1A:2B:3C:4D:5E");
  dbgProgramNameSet("ab");
  dbgModule *m = dbgModuleFind("evloop");
  dbgModuleLevelSet(m, DBG_INFO);
  enable();
  rx_.drain();
  Dbgf(m, DBG_INFO, "evloopInit Done.");
  std::string d = rx_.recv();
  // The copy is the address, a space and then the same line as on the stream. "ab" is padded to
  // four and followed by the separator, hence three spaces before the module.
  EXPECT_TRUE(std::regex_match(d, std::regex(std::string("^0E:1A:2B:3C:4D:5E ") + kTimeStampRe +
                                             "ab   evloop   info : evloopInit Done\\.\n$")))
      << d;
  dbgModuleLevelSet(m, 9);
  Dbgf(m, 7, "numbered\n");
  d = rx_.recv();
  EXPECT_NE(d.find("ab   evloop   7    : numbered\n"), std::string::npos) << d;
  EXPECT_EQ(d.back(), '\n');
  EXPECT_EQ(d.find("\n\n"), std::string::npos);
  dbgProgramNameSet(nullptr);
  free(dbgS.etherAddr);
  dbgS.etherAddr = strdup("");
}

// A copy is sent for each output the line is written to: the main output and one fork give two
// datagrams, and after the cancel there is one.
TEST_F(DiagTest, OneCopyPerOutputAndLongLinesCut) {
  enable();
  rx_.drain();
  MemOut fork;
  dbgOutput *h = dbgOutFork(fork.f());
  Dbgf(dbgModuleFind("twice"), DBG_ERR, "hello");
  EXPECT_NE(rx_.recv().find("twice    ERR  : hello\n"), std::string::npos);
  EXPECT_NE(rx_.recv().find("twice    ERR  : hello\n"), std::string::npos);
  dbgOutForkCancel(h);
  std::string big(3000, 'y');
  Dbgf(dbgModuleFind("twice"), DBG_ERR, "%s", big.c_str());
  std::string d = rx_.recv();
  // The copy stops at 1023 characters, so a long line loses its tail and its newline and ends in
  // 'y'.
  EXPECT_EQ(d.size(), 1023u);
  EXPECT_EQ(d.back(), 'y');
  EXPECT_EQ(rx_.recv(200), "<none>");
}

// Around the length where a line stops fitting the diagnostic copy, the
// stream line stays whole with exactly one newline and the copy is the
// Ethernet address, a space and the line, cut at 1023 characters.
TEST_F(DiagTest, LinesAroundTheCopyLimitKeepTheirBytes) {
  free(dbgS.etherAddr);
  dbgS.etherAddr = strdup("0E:1A:2B:3C:4D:5E");
  dbgModule *m = dbgModuleFind("edge");
  enable();
  rx_.drain();
  // "0E:..:5E " (18) + stamp (16) + " " + "edge    " + " " + "ERR  " + ": " = 51
  const size_t kCopyHead = 51;
  // The sizes surround the limit. With 971 characters the copy is 51 + 971 + 1 = 1023 and just
  // fits; 972 loses the newline, and 973 loses the final 'z' too.
  for (size_t msg : {900u, 968u, 970u, 971u, 972u, 973u, 974u, 1000u, 1100u}) {
    // A message with its own newline must give the same line as one without, so both share the
    // same expected length.
    for (bool nl : {false, true}) {
      std::string text(msg, 'k');
      text.back() = 'z';
      size_t before = log_.str().size();
      Dbgf(m, DBG_ERR, nl ? "%s\n" : "%s", text.c_str());
      std::string line = log_.str().substr(before);
      ASSERT_TRUE(std::regex_match(
          line, std::regex(std::string("^") + kTimeStampRe + " edge     ERR  : k*z\n$")))
          << msg << (nl ? " with" : " without") << " newline: " << line.size();
      // The stream line lacks the 18 characters of address and space: 900 characters of message
      // make 33 + 900 + 1 = 934.
      EXPECT_EQ(line.size(), kCopyHead - 18 + msg + 1);
      std::string copy = rx_.recv();
      std::string want = "0E:1A:2B:3C:4D:5E " + line;
      if (want.size() > 1023) want.resize(1023);
      EXPECT_EQ(copy.substr(34), want.substr(34)) << msg;  // past the timestamps
      EXPECT_EQ(copy.size(), want.size()) << msg;
    }
  }
  free(dbgS.etherAddr);
  dbgS.etherAddr = strdup("");
}

// Pieces are gathered until diag_finishEntry sends them as a single datagram.
TEST_F(DiagTest, EntriesOfPiecesAndTheSizeLimit) {
  enable();
  rx_.drain();
  std::string a(1000, 'a'), b(23, 'b');
  diag_write(a.data(), 1000);
  diag_write(b.data(), 23);
  diag_finishEntry();
  EXPECT_EQ(rx_.recv(), a + b);  // 1023 bytes fit

  diag_write(a.data(), 1000);
  diag_write(b.data(), 24);  // reaches 1024: the entry is dropped whole
  // Once an entry has reached the limit, further pieces are discarded too, until diag_finishEntry
  // starts a new one. "next" therefore arrives without "tail".
  diag_write("tail", 4);
  diag_finishEntry();
  diag_write("next", 4);
  diag_finishEntry();
  EXPECT_EQ(rx_.recv(), "next");
  EXPECT_EQ(rx_.recv(200), "<none>");

  std::string huge(5000, 'h');
  diag_write(huge.data(), static_cast<unsigned>(huge.size()));
  diag_finishEntry();
  diag_finishEntry();  // nothing pending: nothing sent
  EXPECT_EQ(rx_.recv(200), "<none>");
}

// Command output is sent without address, timestamp or added newline, and every cmdf call here
// becomes a datagram of its own.
TEST_F(DiagTest, CommandOutputIsSentAsWritten) {
  enable();
  rx_.drain();
  MemOut out;
  cmdContext *ctx = cmdContextCreate(nullptr);
  cmdContextOutFileSet(ctx, out.f());
  cmdf(ctx, "x=%d", 5);
  cmdf(ctx, "line\n");
  EXPECT_EQ(out.str(), "x=5line\n");
  EXPECT_EQ(rx_.recv(), "x=5");
  EXPECT_EQ(rx_.recv(), "line\n");
  cmdContextDestroy(ctx);
}

TEST_F(DiagTest, NewPortTakesEffectOnlyAfterReenable) {
  Receiver second;
  enable();
  rx_.drain();
  // The new port is just stored. The open socket keeps sending to the old one until the log is
  // switched off and on again.
  diag_setServerPort(second.port());
  cmdf(nullptr, "%s", "");  // an empty entry sends nothing
  diag_write("p1", 2);
  diag_finishEntry();
  EXPECT_EQ(rx_.recv(), "p1");
  diag_enableLog(1);  // already on: no change
  diag_write("p2", 2);
  diag_finishEntry();
  EXPECT_EQ(rx_.recv(), "p2");
  diag_enableLog(0);
  EXPECT_EQ(diagS.sock, -1);
  enable();
  second.drain();
  diag_write("p3", 2);
  diag_finishEntry();
  EXPECT_EQ(second.recv(), "p3");
  EXPECT_EQ(rx_.recv(200), "<none>");
}

TEST_F(DiagTest, BadAddressLeavesTheLogOffSilently) {
  dbgModule *dm = dbgModuleFind("diag");
  // At debug level a successful enable writes a line, so its absence in the loop shows that the
  // bad address was refused. The same line is then expected for the good address.
  dbgModuleLevelSet(dm, DBG_DEBUG);
  for (const char *bad : {"not.an.address", "10.0.0", "", "1.2.3.4.5"}) {
    diag_setServerIP(bad);
    // Remembers where this round's log text begins, so the search does not cover earlier rounds.
    size_t before = log_.str().size();
    diag_enableLog(1);
    EXPECT_EQ(diagS.enabled, 0) << bad;
    EXPECT_EQ(log_.str().find("diag_enableLog", before), std::string::npos) << bad;
  }
  diag_setServerIP("127.0.0.1");
  diag_enableLog(1);
  EXPECT_NE(log_.str().find("diag     debug: diag_enableLog: 1\n"), std::string::npos);
  dbgModuleLevelSet(dm, DBG_ERR);
  // An address that is too long is cut to 31 characters, not refused.
  std::string longAddr(40, '1');
  diag_setServerIP(longAddr.c_str());
  EXPECT_EQ(strlen(diagS.serverIP), 31u);
}

TEST_F(DiagTest, ServerCommands) {
  char c1[] = "DiagServerIP 127.0.0.1";
  diag_parseCmd(c1);
  std::string port = "DiagServerPort " + std::to_string(rx_.port());
  diag_parseCmd(port.data());
  EXPECT_EQ(diagS.serverPort, rx_.port());
  char c2[] = "DiagEnable";
  // Without a number the command leaves the log off.
  diag_parseCmd(c2);
  EXPECT_EQ(diagS.enabled, 0);
  // The general command parser reaches the same commands, and the newline at the end of the line
  // does no harm.
  char c3[] = "DiagEnable 1\n";
  dbgParseCmdFromBuffer(c3);
  EXPECT_EQ(diagS.enabled, 1);
  rx_.drain();
  Dbgf(nullptr, DBG_ERR, "after enable");
  EXPECT_NE(rx_.recv().find("after enable"), std::string::npos);
  char c4[] = "DiagEnable1 0";  // keywords are prefixes
  diag_parseCmd(c4);
  EXPECT_EQ(diagS.enabled, 0);
  // A null or blank line must be accepted and do nothing.
  diag_parseCmd(nullptr);
  char empty[] = "   ";
  diag_parseCmd(empty);
}

TEST_F(DiagTest, DbgLevelOnlyWhileEnabled) {
  dbgModule *m = dbgModuleFind("remotelvl");
  dbgModuleLevelSet(m, 0);
  char off[] = "dbg level remotelvl dump";
  diag_parseCmd(off);
  // With the log off, the same command that works below has no effect on the level.
  EXPECT_EQ(m->level, 0);
  enable();
  char on[] = "dbg level remotelvl dump";
  diag_parseCmd(on);
  EXPECT_EQ(m->level, 3);
  // The second word must be "level"; anything else leaves the module alone.
  char other[] = "dbg lvl remotelvl info";
  diag_parseCmd(other);
  EXPECT_EQ(m->level, 3);
  // The joined setting is cut at 49 characters.
  std::string name(60, 'n');
  // The 60-character name alone exceeds the 49 characters kept, so the level is cut off as well.
  // What remains names a module of 49 n's without a value, which stays at the default level.
  std::string cmd = "dbg level " + name + " dump";
  diag_parseCmd(cmd.data());
  bool longFound = false, cutFound = false;
  // Walks the module list directly, because dbgModuleFind would create the very module whose
  // absence is being checked.
  for (dbgModule *x = dbgS.first; x; x = x->next) {
    if (name == x->name) longFound = true;
    if (std::string(49, 'n') == x->name) cutFound = x->level == dbgS.defaultLevel;
  }
  EXPECT_FALSE(longFound);
  EXPECT_TRUE(cutFound);
}

TEST_F(DiagTest, OrdinaryCommandsRunInTheReferenceContext) {
  char ignored[] = "h";
  diag_parseCmd(ignored);  // disabled: ignored
  EXPECT_EQ(rx_.recv(200), "<none>");
  enable();
  rx_.drain();
  char help[] = "h";
  diag_parseCmd(help);
  std::vector<std::string> got = rx_.drain();
  // Help output comes back as a datagram per line, so the indexes below are line numbers.
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[0], "h [cmd] -- short help (first line of each help message).\n");
  EXPECT_EQ(got[3], "exit [<status>] -- terminate server\n");
  // A submenu named alone stays entered for the following commands
  // (`dbg' itself is taken by the level command, so use a menu of our own).
  static const cmdMenuItem tsub = {"tsub", cmdMenu, cmdDbgMenu, cmdHelpDbgMenu};
  ASSERT_EQ(cmdMainMenuAdd(&tsub), 0);
  char dbgAlone[] = "dbg";
  diag_parseCmd(dbgAlone);
  // The level command takes "dbg", so no submenu is entered.
  EXPECT_EQ(cmdReferenceContext.child, nullptr);
  char dbg[] = "tsub";
  diag_parseCmd(dbg);
  char help2[] = "h";
  diag_parseCmd(help2);
  got = rx_.drain();
  // The second "h" runs inside the submenu entered by "tsub" and lists that menu instead of the
  // main one.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[3], "s -- print dbg status\n");
  char quit[] = "q";
  diag_parseCmd(quit);
  EXPECT_EQ(cmdReferenceContext.child, nullptr);
  char nosuch[] = "nosuchcmd arg";
  // The reply names just the first word; the argument is left out.
  diag_parseCmd(nosuch);
  EXPECT_EQ(rx_.recv(), "(Sub)command not found: nosuchcmd\n");
  // An ordinary command runs cut to its first 49 characters.
  std::string longWord(60, 'w');
  rx_.drain();
  diag_parseCmd(longWord.data());
  EXPECT_EQ(rx_.recv(), "(Sub)command not found: " + std::string(49, 'w') + "\n");
  // A top-level `q' does not leave the template quitting.
  char q2[] = "q";
  diag_parseCmd(q2);
  EXPECT_EQ(cmdReferenceContext.quit, 0);
}

TEST_F(DiagTest, EventLoopStatusTravelsBackInDatagrams) {
  // Installs the "evloop" entry in the main menu, which the command below needs.
  evloopInit();
  enable();
  rx_.drain();
  char cmd[] = "evloop s";
  diag_parseCmd(cmd);
  std::vector<std::string> got = rx_.drain();
  EXPECT_FALSE(got.empty());
  // Giving submenu and command on one line runs the command without staying in the submenu, unlike
  // the submenu named alone in the test above.
  EXPECT_EQ(cmdReferenceContext.child, nullptr);
}

}  // namespace
