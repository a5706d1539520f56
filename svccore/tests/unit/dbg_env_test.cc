// Initialisation from the environment.  Settings are read once per
// process, so every case runs in a child process of its own; the parent
// never initialises the facility.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "dbg_test_util.h"
#include "svccore.h"

namespace {

using Env = std::vector<std::pair<const char *, const char *>>;

void applyEnv(const Env &env) {
  unsetenv("DBG_LEVELS");
  unsetenv("DBG_APPEND_FILE_PATH");
  unsetenv("DBG_OUT_FILE_PATH");
  unsetenv("MYAPP_LEVELS");
  for (const auto &e : env) setenv(e.first, e.second, 1);
}

// Runs body in a child with the given environment and standard error
// written to a file; returns what the child wrote there.
std::string childStderr(const Env &env, const std::function<void()> &body, int *status = nullptr) {
  static int n = 0;
  std::string path = scratchDir() + "/stderr." + std::to_string(++n);
  int rc = runInChild([&] {
    applyEnv(env);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 99;
    dup2(fd, 2);
    close(fd);
    body();
    return 0;
  });
  if (status) *status = rc;
  EXPECT_EQ(rc, 0);
  return readFile(path);
}

TEST(DbgEnv, WithoutSettingsOnlyErrorsGoToStderr) {
  std::string s = childStderr({}, [] {
    dbgModule *m = dbgModuleFind("plain");
    Dbgf(m, DBG_ERR, "an error");
    Dbgf(m, DBG_INFO, "an event");
    Dbgf(m, DBG_DEBUG, "a detail");
  });
  std::regex one(std::string("^") + kTimeStampRe + " plain    ERR  : an error\n$");
  EXPECT_TRUE(std::regex_match(s, one)) << s;
}

TEST(DbgEnv, AllDebugAppliesToLaterModules) {
  std::string s = childStderr({{"DBG_LEVELS", "all=debug"}}, [] {
    dbgModule *m = dbgModuleFind("later");
    fprintf(stderr, "level=%d\n", m->level);
    dbgStatusPrint(stderr);
  });
  // The init message of the facility itself is at level debug.
  EXPECT_NE(s.find("dbg      debug: dbgInit done OK\n"), std::string::npos) << s;
  EXPECT_NE(s.find("level=2\nDefault debug level for new modules is 2 debug\n"), std::string::npos)
      << s;
}

TEST(DbgEnv, FailedSettingsAreCountedAndOthersApply) {
  std::string s = childStderr({{"DBG_LEVELS", "evloop=dump,cmd=bogus"}}, [] {
    dbgInit();
    dbgLevelsPrint(stderr, nullptr);
  });
  EXPECT_NE(s.find("evloop       3 dump\n"), std::string::npos) << s;
  EXPECT_NE(s.find("cmd          0 ERR\n"), std::string::npos) << s;
  // Settings are applied before the own modules are looked up.
  EXPECT_LT(s.find("\nevloop "), s.find("\ndbg "));
}

TEST(DbgEnv, SettingForOwnModuleIsKept) {
  std::string s = childStderr({{"DBG_LEVELS", "dbg=info,unknown=-1"}}, [] {
    Dbgf(nullptr, DBG_ERR, "suppressed");
    dbgLevelsPrint(stderr, nullptr);
  });
  EXPECT_EQ(s.find("suppressed"), std::string::npos) << s;
  EXPECT_EQ(s.find("dbgInit done OK"), std::string::npos) << s;
  EXPECT_NE(s.find("dbg          1 info\n"), std::string::npos) << s;
  EXPECT_NE(s.find("unknown      -1 none\n"), std::string::npos) << s;
}

TEST(DbgEnv, AppendPathWinsOverOutPath) {
  std::string app = scratchDir() + "/append.log";
  std::string out = scratchDir() + "/out.log";
  writeFile(app, "earlier\n");
  unlink(out.c_str());
  std::string s =
      childStderr({{"DBG_APPEND_FILE_PATH", app.c_str()}, {"DBG_OUT_FILE_PATH", out.c_str()}},
                  [] { Dbgf(dbgModuleFind("fileenv"), DBG_ERR, "to file"); });
  EXPECT_EQ(s, "");
  std::string content = readFile(app);
  EXPECT_EQ(content.rfind("earlier\n", 0), 0u);
  EXPECT_NE(content.find("fileenv  ERR  : to file\n"), std::string::npos);
  EXPECT_EQ(readFile(out), "<missing>");
}

TEST(DbgEnv, EmptyAppendPathCountsAsUnset) {
  std::string out = scratchDir() + "/rewrite.log";
  writeFile(out, "earlier\n");
  childStderr({{"DBG_APPEND_FILE_PATH", ""}, {"DBG_OUT_FILE_PATH", out.c_str()}},
              [] { Dbgf(dbgModuleFind("fileenv"), DBG_ERR, "rewritten"); });
  std::string content = readFile(out);
  EXPECT_EQ(content.find("earlier"), std::string::npos);
  EXPECT_NE(content.find("rewritten"), std::string::npos);
}

TEST(DbgEnv, UnopenableFileKeepsStderr) {
  std::string s = childStderr({{"DBG_OUT_FILE_PATH", "/nonexistent-dir/x.log"}},
                              [] { Dbgf(dbgModuleFind("fileenv"), DBG_ERR, "still here"); });
  EXPECT_NE(s.find("Debug output redirection to /nonexistent-dir/x.log FAILED"), std::string::npos)
      << s;
  EXPECT_NE(s.find("still here"), std::string::npos);
}

TEST(DbgEnv, Init1UsesNamedVariableAndProgramName) {
  std::string s = childStderr({{"MYAPP_LEVELS", "app=info"}, {"DBG_LEVELS", "app=dump"}}, [] {
    dbgInitArgs args = {"ab", "MYAPP_LEVELS"};
    dbgInit1(&args);
    dbgInit1(&args);  // a second call does nothing
    Dbgf(dbgModuleFind("app"), DBG_INFO, "hello");
    fprintf(stderr, "app=%d diag=%d %s %d sock=%d\nether=%s\n", dbgModuleFind("app")->level,
            diagS.enabled, diagS.serverIP, diagS.serverPort, diagS.sock, dbgS.etherAddr);
  });
  std::regex line(std::string("(^|\n)") + kTimeStampRe + "ab   app      info : hello\n");
  EXPECT_TRUE(std::regex_search(s, line)) << s;
  // The remote log gets its defaults but stays off.
  EXPECT_NE(s.find("app=1 diag=0 192.168.1.2 5555 sock=-1\n"), std::string::npos) << s;
  EXPECT_TRUE(std::regex_search(s, std::regex("ether=([0-9A-F]{2}:){5}[0-9A-F]{2}\n")) ||
              s.find("socket(...) failed") != std::string::npos);
}

TEST(DbgEnv, Init1FallsBackToDbgLevels) {
  std::string s = childStderr({{"DBG_LEVELS", "app=dump"}}, [] {
    dbgInitArgs args = {nullptr, "MYAPP_LEVELS"};
    dbgInit1(&args);
    fprintf(stderr, "app=%d prog='%s'\n", dbgModuleFind("app")->level, dbgS.programName);
  });
  EXPECT_NE(s.find("app=3 prog=''\n"), std::string::npos) << s;
}

TEST(DbgEnv, LazyInitLeavesTextsEmptyAndDiagZero) {
  std::string s = childStderr({}, [] {
    dbgInit();
    fprintf(stderr, "prog='%s' ether='%s' port=%d ip='%s'\n", dbgS.programName, dbgS.etherAddr,
            diagS.serverPort, diagS.serverIP);
  });
  EXPECT_EQ(s, "prog='' ether='' port=0 ip=''\n");
}

}  // namespace
