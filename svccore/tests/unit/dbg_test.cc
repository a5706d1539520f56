// Debug logging: line layout, levels, settings, redirection and forks.
#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <string>

#include "dbg_test_util.h"
#include "svccore.h"

namespace {

// Every test writes the main output to a stream of its own and puts
// standard error back afterwards.
class DbgTest : public ::testing::Test {
 protected:
  // Points the main output at this test's own stream after dbgInit. MemOut closes that stream
  // itself, so the logger must not treat it as a file of its own.
  void SetUp() override {
    dbgInit();
    dbgFILERedirect(out_.f(), 0);
  }
  // Runs while out_ still exists. Without the cancel, the global dbgS would go on pointing at a
  // stream that MemOut's destructor is about to close. The program name is global as well and
  // would show up in the next test's lines.
  void TearDown() override {
    dbgFileRedirectCancel();
    dbgProgramNameSet(nullptr);
  }
  // Text written since the last call.
  std::string take() {
    // str() returns the whole stream since the test began, so the part already handed out is
    // skipped. With 40 characters seen and 100 written, the last 60 come back. Several tests call
    // this just to discard earlier output.
    std::string all = out_.str();
    std::string s = all.substr(seen_);
    seen_ = all.size();
    return s;
  }
  MemOut out_;
  // Length of the text already returned by take(); the next call starts there.
  size_t seen_ = 0;
};

// The body is itself a regular expression, so literal dots in it need escaping. kTimeStampRe ends
// in a space, and a body for an empty program name starts with the separating space, which gives
// two spaces in a row.
std::string re(const std::string &body) {
  return std::string("^") + kTimeStampRe + body + "$";
}

// Fixes the columns: module name padded to eight characters, a space, level name padded to five,
// then a colon and a space.
TEST_F(DbgTest, LineLayoutWithEmptyProgramName) {
  dbgModule *m = dbgModuleFind("evloop");
  ASSERT_NE(m, nullptr);
  dbgModuleLevelSet(m, DBG_INFO);
  take();
  Dbgf(m, DBG_INFO, "evloopInit Done.");
  EXPECT_TRUE(std::regex_match(take(), std::regex(re(" evloop   info : evloopInit Done\\.\n"))));
}

// A short name is filled up to four characters and a longer one is kept whole. An empty name stays
// empty instead of becoming four spaces.
TEST_F(DbgTest, ProgramNameIsPaddedToFour) {
  dbgModule *m = dbgModuleFind("evloop");
  dbgModuleLevelSet(m, DBG_INFO);
  struct {
    const char *name;
    const char *shown;
  } cases[] = {{"ab", "ab  "}, {"abcd", "abcd"}, {"abcdef", "abcdef"}, {"", ""}};
  for (const auto &c : cases) {
    dbgProgramNameSet(c.name);
    EXPECT_STREQ(dbgS.programName, c.shown);
    take();
    Dbgf(m, DBG_ERR, "x");
    EXPECT_TRUE(
        std::regex_match(take(), std::regex(re(std::string(c.shown) + " evloop   ERR  : x\n"))))
        << c.name;
  }
}

// Level 7 has no name, so its number takes the name's column. The module level of 9 is needed to
// let a level 7 message through.
TEST_F(DbgTest, UnnamedLevelShownAsPaddedNumber) {
  dbgModule *m = dbgModuleFind("numlevel");
  dbgModuleLevelSet(m, 9);
  take();
  Dbgf(m, 7, "seven");
  EXPECT_TRUE(std::regex_match(take(), std::regex(re(" numlevel 7    : seven\n"))));
}

TEST_F(DbgTest, ExactlyOneNewline) {
  dbgModule *m = dbgModuleFind("nl");
  take();
  Dbgf(m, DBG_ERR, "with\n");
  Dbgf(m, DBG_ERR, "without");
  std::string s = take();
  // The pattern spans both lines from start to end, so a doubled or missing newline after either
  // message fails the match.
  std::regex two(std::string("^") + kTimeStampRe + " nl       ERR  : with\n" + kTimeStampRe +
                 " nl       ERR  : without\n$");
  EXPECT_TRUE(std::regex_match(s, two)) << s;
}

// A message is written when its level is not above the module's level. At module level 2, level 2
// passes and 3 does not. Level -1 silences even errors (0), yet a message of level -1 still
// passes, because -1 is not above -1.
TEST_F(DbgTest, ThresholdDecidesWhatIsWritten) {
  dbgModule *m = dbgModuleFind("thresh");
  struct {
    int moduleLevel, msgLevel;
    bool written;
  } cases[] = {{0, 0, true},   {0, 1, false}, {2, 2, true},  {2, 3, false},
               {-1, 0, false}, {3, -1, true}, {-1, -1, true}};
  for (const auto &c : cases) {
    dbgModuleLevelSet(m, c.moduleLevel);
    take();
    Dbgf(m, c.msgLevel, "msg");
    EXPECT_EQ(!take().empty(), c.written) << c.moduleLevel << " " << c.msgLevel;
  }
}

TEST_F(DbgTest, NullModuleIsUnknownAndEmptyFormatWritesNothing) {
  take();
  Dbgf(nullptr, DBG_ERR, "anon");
  EXPECT_TRUE(std::regex_match(take(), std::regex(re(" unknown  ERR  : anon\n"))));
  // A null format must return without output, not even a timestamp or an empty line.
  Dbgf(nullptr, DBG_ERR, nullptr);
  EXPECT_EQ(take(), "");
  // The two pointers kept in dbgS are the same records a lookup by name gives, so setting a level
  // through either way affects both.
  EXPECT_EQ(dbgS.unknownMod, dbgModuleFind("unknown"));
  EXPECT_EQ(dbgS.dbgMod, dbgModuleFind("dbg"));
}

TEST_F(DbgTest, LongLinesAreNotCutOnTheStream) {
  std::string big(5000, 'x');
  take();
  Dbgf(dbgModuleFind("long"), DBG_ERR, "%s", big.c_str());
  std::string s = take();
  EXPECT_NE(s.find(big + "\n"), std::string::npos);
}

TEST_F(DbgTest, ForkedOutputsGetEveryLineInOrderAndCancelCleanly) {
  MemOut a, b;
  dbgOutput *fa = dbgOutFork(a.f());
  dbgOutput *fb = dbgOutFork(b.f());
  ASSERT_NE(fa, nullptr);
  ASSERT_NE(fb, nullptr);
  // The outputs form a ring with dbgS.out as its fixed head. New forks join at the tail, so lines
  // reach them in the order they were forked.
  EXPECT_EQ(dbgS.out.next, fa);
  EXPECT_EQ(fa->next, fb);
  EXPECT_EQ(fb->next, &dbgS.out);
  EXPECT_EQ(dbgS.out.prev, fb);
  dbgModule *m = dbgModuleFind("forked");
  take();
  Dbgf(m, DBG_ERR, "one");
  EXPECT_NE(take().find("one"), std::string::npos);
  EXPECT_NE(a.str().find("forked   ERR  : one\n"), std::string::npos);
  EXPECT_NE(b.str().find("forked   ERR  : one\n"), std::string::npos);

  // Redirection replaces only the main output.
  MemOut other;
  dbgFILERedirect(other.f(), 0);
  Dbgf(m, DBG_ERR, "two");
  EXPECT_NE(other.str().find("two"), std::string::npos);
  EXPECT_NE(a.str().find("two"), std::string::npos);
  // The main output has to leave `other` here, because that stream is closed at the end of the
  // test body, before TearDown runs.
  dbgFILERedirect(out_.f(), 0);

  // Unlinks one fork while the second keeps receiving. Both have to be cancelled before a and b go
  // out of scope.
  dbgOutForkCancel(fa);
  Dbgf(m, DBG_ERR, "three");
  EXPECT_EQ(a.str().find("three"), std::string::npos);
  EXPECT_NE(b.str().find("three"), std::string::npos);
  dbgOutForkCancel(fb);
  dbgOutForkCancel(nullptr);
  // With no forks left, the head points to itself again.
  EXPECT_EQ(dbgS.out.next, &dbgS.out);
  EXPECT_EQ(dbgOutFork(nullptr), nullptr);
}

TEST_F(DbgTest, FileRedirectionRewriteAppendAndFailure) {
  dbgModule *self = dbgModuleFind("dbg");
  // The level of the "dbg" module outlives the test, so it is saved here and put back at the end.
  int saved = self->level;
  // The redirection notices checked below belong to this module and are expected at info level.
  dbgModuleLevelSet(self, DBG_INFO);
  std::string path = scratchDir() + "/redir.log";
  writeFile(path, "old\n");

  ASSERT_EQ(dbgFileRedirect(path.c_str(), 0), 0);
  // The first notice goes to the old destination before the switch; the matching "redirected to"
  // notice is then the new file's.
  EXPECT_NE(take().find("Debug output redirecting..."), std::string::npos);
  Dbgf(dbgModuleFind("redir"), DBG_ERR, "in file");
  dbgFILERedirect(out_.f(), 0);  // closes the owned file
  std::string content = readFile(path);
  EXPECT_EQ(content.find("old"), std::string::npos);
  EXPECT_NE(content.find("Debug output redirected to " + path + " (rewrite)"), std::string::npos);
  EXPECT_NE(content.find("redir    ERR  : in file\n"), std::string::npos);

  // Append mode has to keep the line from the first round, so "in file" and "appended" both end up
  // in the file.
  ASSERT_EQ(dbgFileRedirect(path.c_str(), 1), 0);
  Dbgf(dbgModuleFind("redir"), DBG_ERR, "appended");
  dbgFILERedirect(out_.f(), 0);
  content = readFile(path);
  EXPECT_NE(content.find("in file"), std::string::npos);
  EXPECT_NE(content.find("(append)"), std::string::npos);
  EXPECT_NE(content.find("appended"), std::string::npos);

  take();
  // The directory does not exist, so the file cannot be opened. The call returns 1 and reports the
  // failure on the destination still in use.
  std::string bad = scratchDir() + "/no/such/dir/x.log";
  EXPECT_EQ(dbgFileRedirect(bad.c_str(), 0), 1);
  EXPECT_NE(take().find("Debug output redirection to " + bad + " FAILED"), std::string::npos);
  EXPECT_EQ(dbgS.out.stream, out_.f());  // the old destination stays

  dbgFileRedirectCancel();
  EXPECT_EQ(dbgS.out.stream, stderr);
  EXPECT_EQ(dbgS.out.owned, 0);
  dbgModuleLevelSet(self, saved);
}

// Numbers may have trailing text, so "3x" gives 3, but names must match whole, so "info " and
// "inf" fail. Leading blanks are refused, and numbers beyond the int range stop at INT_MAX or
// INT_MIN.
TEST(DbgLevels, FromString) {
  struct {
    const char *text;
    int rc, value;
  } cases[] = {
      {"3x", 0, 3},
      {"DUMP", 0, 3},
      {"dump", 0, 3},
      {"err", 0, 0},
      {"Err", 0, 0},
      {"ERR", 0, 0},
      {"info", 0, 1},
      {"Debug", 0, 2},
      {"none", 0, -1},
      {"-1", 0, -1},
      {"-12abc", 0, -12},
      {"42", 0, 42},
      {"-x", -1, 0},
      {"", -1, 0},
      {"info ", -1, 0},
      {"inf", -1, 0},
      {" 3", -1, 0},
      {"99999999999", 0, INT_MAX},
      {"-99999999999", 0, INT_MIN},
  };
  for (const auto &c : cases) {
    // The preset value shows that a failed conversion leaves the caller's variable untouched.
    int v = 12345;
    EXPECT_EQ(dbgLevelFromString(c.text, &v), c.rc) << c.text;
    EXPECT_EQ(v, c.rc == 0 ? c.value : 12345) << c.text;
  }
  EXPECT_EQ(dbgLevelFromString(nullptr, nullptr), -1);
}

TEST(DbgLevels, ToStringAndTable) {
  EXPECT_STREQ(dbgLevelToString(-1), "none");
  EXPECT_STREQ(dbgLevelToString(0), "ERR");
  EXPECT_STREQ(dbgLevelToString(1), "info");
  EXPECT_STREQ(dbgLevelToString(2), "debug");
  EXPECT_STREQ(dbgLevelToString(3), "dump");
  EXPECT_EQ(dbgLevelToString(4), nullptr);
  EXPECT_EQ(dbgLevelToString(-2), nullptr);
  // The table ends at an entry with a null name; five named levels, -1 to 3, come before it.
  int n = 0;
  while (dbgLevelNames[n].name) ++n;
  EXPECT_EQ(n, 5);
}

// The values fit a byte rotated left by one bit and then XORed with the next character: 0x61
// becomes 0xC2, and 0xC2 ^ 0x62 is 0xA0. Characters above 0x7F must count as unsigned, or "\x81"
// would not give 0x81.
TEST(DbgModules, HashValues) {
  struct {
    const char *text;
    int hash;
  } cases[] = {{"", 0}, {"a", 0x61}, {"ab", 0xA0}, {"\x80\x80", 0x81}, {"\x81", 0x81}};
  for (const auto &c : cases) EXPECT_EQ(dbgHashMake(c.text), c.hash) << c.text;
}

// Looking up an unknown name creates its module, and repeating the lookup gives the same record. A
// null name creates nothing.
TEST(DbgModules, LookupIsCaseSensitiveAndSurvivesCollisions) {
  dbgModule *a = dbgModuleFind("CaseMod");
  dbgModule *b = dbgModuleFind("casemod");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(dbgModuleFind("CaseMod"), a);
  // Two names of the same bucket are both found.
  dbgModule *c1 = dbgModuleFind("\x80\x80");
  // Both names hash to 0x81, so the lookup must compare the names too and not stop at the first
  // record in the bucket.
  dbgModule *c2 = dbgModuleFind("\x81");
  EXPECT_NE(c1, c2);
  EXPECT_EQ(c1->hash, 0x81);
  EXPECT_EQ(dbgModuleFind("\x80\x80"), c1);
  EXPECT_EQ(dbgModuleFind("\x81"), c2);
  // The most recently created module is last in the list; the repeated lookups above neither add
  // nor move one.
  EXPECT_EQ(dbgS.last, c2);
  EXPECT_EQ(dbgModuleFind(nullptr), nullptr);
}

// Blanks, tabs and '=' all separate name from value, runs of them count as one, and text after the
// value is ignored. A missing value is no error and leaves the default level. A bad value returns
// 1, but the module still exists afterwards at the default.
TEST(DbgSettings, OneSetting) {
  dbgInit();
  const int def = dbgS.defaultLevel;
  struct {
    const char *setting;
    const char *module;
    int rc, level;
  } cases[] = {
      {"s1=debug", "s1", 0, 2},    {"s2 debug", "s2", 0, 2},
      {"s3 = 3", "s3", 0, 3},      {"  s4== \t dump tail", "s4", 0, 3},
      {"s5", "s5", 0, def},        {"s6=bogus", "s6", 1, def},
      {"s7=de=bug", "s7", 1, def}, {"s8 = -1", "s8", 0, -1},
      {"s9=", "s9", 0, def},       {"s10 7", "s10", 0, 7},
  };
  for (const auto &c : cases) {
    // The parser takes a writable buffer, so the literal is copied first.
    char buf[64];
    snprintf(buf, sizeof buf, "%s", c.setting);
    EXPECT_EQ(dbgModuleLevelFromBuf(buf), c.rc) << c.setting;
    dbgModule *m = dbgModuleFind(c.module);
    EXPECT_EQ(m->level, c.level) << c.setting;
  }
  EXPECT_EQ(dbgModuleLevelFromBuf(nullptr), 1);
}

TEST(DbgSettings, AllChangesEveryModuleAndTheDefault) {
  dbgModule *m = dbgModuleFind("allmod");
  dbgModuleLevelSet(m, 0);
  // "all" without a value is accepted but changes neither the modules nor the default.
  char alone[] = "all";
  EXPECT_EQ(dbgModuleLevelFromBuf(alone), 0);
  EXPECT_EQ(m->level, 0);
  EXPECT_EQ(dbgS.defaultLevel, 0);
  char bogus[] = "all=loud";
  EXPECT_EQ(dbgModuleLevelFromBuf(bogus), 1);
  EXPECT_EQ(dbgS.defaultLevel, 0);
  char dump[] = "all=dump";
  EXPECT_EQ(dbgModuleLevelFromBuf(dump), 0);
  EXPECT_EQ(m->level, 3);
  EXPECT_EQ(dbgS.defaultLevel, 3);
  // A module created after the change starts at the new default, not at the old one.
  EXPECT_EQ(dbgModuleFind("after-all")->level, 3);
  // Lowers the modules again, so that later tests do not inherit dump level.
  dbgAllModulesLevelSet(0);
  EXPECT_EQ(m->level, 0);
}

TEST(DbgSettings, ListCountsFailures) {
  EXPECT_EQ(dbgModuleLevelsFromString(nullptr), 0);
  EXPECT_EQ(dbgModuleLevelsFromString("l1=dump,l2=bogus"), 1);
  EXPECT_EQ(dbgModuleFind("l1")->level, 3);
  EXPECT_EQ(dbgModuleFind("l2")->level, dbgS.defaultLevel);
  // A bad setting is counted and the rest of the list still applies: l3 and l4 fail, giving 2, and
  // l5 is set to info.
  EXPECT_EQ(dbgModuleLevelsFromString("l3=x,l4=y,l5=info"), 2);
  EXPECT_EQ(dbgModuleFind("l5")->level, 1);
  const char *constant = "l6=debug";  // the caller's text is not written
  EXPECT_EQ(dbgModuleLevelsFromString(constant), 0);
  EXPECT_STREQ(constant, "l6=debug");
}

TEST(DbgListing, LevelsAndStatus) {
  dbgInit();
  dbgModule *m = dbgModuleFind("listme");
  dbgModuleLevelSet(m, 2);
  dbgModule *odd = dbgModuleFind("oddlevel");
  // Level 8 has no name, so the listing shows the number followed by a space and nothing more.
  dbgModuleLevelSet(odd, 8);
  {
    MemOut o;
    dbgLevelsPrint(o.f(), "listme");
    EXPECT_EQ(o.str(), "listme       2 debug\n");
  }
  {
    MemOut o;
    dbgLevelsPrint(o.f(), "oddlevel");
    EXPECT_EQ(o.str(), "oddlevel     8 \n");
  }
  {
    MemOut o;
    // Asking for an unknown module prints nothing, not even the heading.
    dbgLevelsPrint(o.f(), "no-such-module");
    EXPECT_EQ(o.str(), "");
  }
  {
    MemOut o;
    dbgLevelsPrint(o.f(), nullptr);
    std::string s = o.str();
    EXPECT_EQ(s.rfind("dbg debugging levels per module:\n", 0), 0u);
    EXPECT_NE(s.find("\nlistme       2 debug\n"), std::string::npos);
    EXPECT_LT(s.find("\ndbg "), s.find("\nlistme "));  // creation order
  }
  {
    MemOut o;
    dbgStatusPrint(o.f());
    std::string s = o.str();
    const char *head =
        "Default debug level for new modules is 0 ERR\n"
        "Standard level choices are:\n"
        "    none=-1    ERR=0    info=1    debug=2    dump=3\n"
        "(Names are case INsensitive)\n"
        "dbg debugging levels per module:\n";
    // Compares just the beginning, because the module lines that follow depend on which tests ran
    // earlier in this process.
    EXPECT_EQ(s.rfind(head, 0), 0u) << s;
  }
}

TEST(DbgMisc, TimeStampAndEtherAddress) {
  char ts[60];
  // Fifteen characters of time plus the trailing space make 16.
  EXPECT_EQ(dbgTimeStampMake(ts, sizeof ts), 16);
  EXPECT_TRUE(std::regex_match(ts, std::regex(kTimeStampRe)));
  dbgEtherAddrSet();
  ASSERT_NE(dbgS.etherAddr, nullptr);
  EXPECT_TRUE(std::regex_match(dbgS.etherAddr, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}")))
      << dbgS.etherAddr;
}

}  // namespace
