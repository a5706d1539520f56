// The built-in `exit' command and the `dbg' menu.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "dbg_test_util.h"
#include "svccore.h"

namespace {

class BuiltinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbgInit();
    dbgFILERedirect(log_.f(), 0);
    root_ = cmdContextCreate(nullptr);
    cmdContextOutFileSet(root_, out_.f());
  }
  void TearDown() override {
    cmdContextDestroy(root_);
    dbgFileRedirectCancel();
  }
  std::string run(const char *text) {
    std::string s(text);
    size_t before = out_.str().size();
    cmdMenu(root_, s.data());
    return out_.str().substr(before);
  }
  MemOut out_, log_;
  cmdContext *root_ = nullptr;
};

TEST_F(BuiltinTest, MainMenuStartsWithTheBuiltIns) {
  const char *names[] = {"h", "help", "q", "exit", "dbg"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(cmdMainMenu[i].name, names[i]);
  EXPECT_EQ(cmdMainMenu[3].handler, cmdExit);
  EXPECT_EQ(cmdMainMenu[4].handler, cmdMenu);
  EXPECT_EQ(cmdMainMenu[4].submenu, cmdDbgMenu);
  const char *dbgNames[] = {"h", "help", "q", "s", "level", "here", "redirect", nullptr};
  for (int i = 0; i < 8; ++i) {
    if (dbgNames[i]) {
      EXPECT_STREQ(cmdDbgMenu[i].name, dbgNames[i]);
    } else {
      EXPECT_EQ(cmdDbgMenu[i].name, nullptr);
    }
  }
}

TEST_F(BuiltinTest, HelpTextsAreExact) {
  EXPECT_EQ(run("help exit"),
            "------ Help for exit -----\nexit [<status>] -- terminate server\n"
            "Default exit status is 0\n------------------------\n");
  EXPECT_EQ(run("dbg help here"),
            "------ Help for here -----\n"
            "here [-off] -- copy debug messages to current shell context\n"
            "With `-off' undoes the redirection\n------------------------\n");
  EXPECT_EQ(run("dbg help redirect"),
            "------ Help for redirect -----\n"
            "redirect {[-a] <path>} | -off -- redirect dbg messages to file\n"
            "Options: \n"
            "   -a -- append to file instead of overwriting. \n"
            "   -off -- disable redirection, return to stdout. \n"
            "------------------------\n");
  EXPECT_EQ(run("dbg h"),
            "h [cmd] -- short help (first line of each help message).\n"
            "help [cmd] -- long help.\n"
            "q -- quit interactive menu\n"
            "s -- print dbg status\n"
            "level [{<module>|all} [[=] {err|info|debug|dump}] -- print/change module debug level\n"
            "here [-off] -- copy debug messages to current shell context\n"
            "redirect {[-a] <path>} | -off -- redirect dbg messages to file\n");
  std::string lvl = run("dbg help level");
  EXPECT_NE(lvl.find("Using `all' instead of module name will modify level of all current\n"
                     "and future modules.\n"
                     "Instead of one of the named levels, a numeric level value may be used.\n"
                     "The named levels are, in increasing order of verbosity: \n"
                     "    err -- important internal errors (not generally, external errors)\n"
                     "    info -- important occasional events and external errors\n"
                     "    debug -- messages useful for debugging particular module\n"
                     "    dump -- even greater verbosity, e.g. packet dumps\n"),
            std::string::npos)
      << lvl;
  EXPECT_EQ(run("dbg help s"),
            "------ Help for s -----\ns -- print dbg status\n"
            "This includes level for all known modules\n------------------------\n");
}

TEST_F(BuiltinTest, ExitEndsTheProcessWithItsStatus) {
  std::string path = scratchDir() + "/exit.out";
  struct {
    const char *line;
    int status;
  } cases[] = {{"exit 3", 3}, {"exit", 0}, {"exit 7 more", 7}};
  for (const auto &c : cases) {
    unlink(path.c_str());
    int rc = runInChild([&] {
      FILE *f = fopen(path.c_str(), "w");
      if (!f) return 99;
      cmdContextOutFileSet(root_, f);
      std::string l = c.line;
      cmdMenu(root_, l.data());
      return 98;  // not reached
    });
    EXPECT_EQ(rc, c.status) << c.line;
    EXPECT_EQ(readFile(path), "Exit server!\n") << c.line;
  }
}

TEST_F(BuiltinTest, MainMenuWithTheEventLoopListsSixItems) {
  std::string path = scratchDir() + "/six.out";
  int rc = runInChild([&] {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return 99;
    evloopInit();
    cmdContextOutFileSet(root_, f);
    char l[] = "h";
    cmdMenu(root_, l);
    fclose(f);
    root_->outFile = nullptr;
    return 0;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(readFile(path),
            "h [cmd] -- short help (first line of each help message).\n"
            "help [cmd] -- long help.\n"
            "q -- quit interactive menu\n"
            "exit [<status>] -- terminate server\n"
            "dbg -- debug printing control menu\n"
            "evloop -- Event loop menu\n");
}

TEST_F(BuiltinTest, StatusGoesToTheContextStream) {
  std::string s = run("dbg s");
  EXPECT_EQ(s.rfind("Default debug level for new modules is", 0), 0u);
  EXPECT_NE(s.find("(Names are case INsensitive)\n"), std::string::npos);
  EXPECT_EQ(root_->child, nullptr);
}

TEST_F(BuiltinTest, LevelShowsOldAndNewLines) {
  dbgModuleLevelSet(dbgModuleFind("evloop"), 0);
  EXPECT_EQ(run("dbg level evloop dump"), "evloop       0 ERR\nevloop       3 dump\n");
  EXPECT_EQ(run("dbg level evloop = info"), "evloop       3 dump\nevloop       1 info\n");
  EXPECT_EQ(run("dbg level evloop bogus"),
            "evloop       1 info\nError parsing command.\nevloop       1 info\n");
  // A module that did not exist yet is created at the default level.
  EXPECT_EQ(run("dbg level fresh-mod bogus"), "Error parsing command.\nfresh-mod    0 ERR\n");
  std::string all = run("dbg level");
  EXPECT_EQ(all.rfind("dbg debugging levels per module:\n", 0), 0u);
  EXPECT_NE(all.find("evloop       1 info\n"), std::string::npos);
  EXPECT_EQ(run("dbg level all debug"), "");
  EXPECT_EQ(dbgModuleFind("evloop")->level, 2);
  EXPECT_EQ(dbgS.defaultLevel, 2);
  dbgAllModulesLevelSet(0);
}

TEST_F(BuiltinTest, HereForksToTheSessionOnce) {
  dbgModule *cmdMod = dbgModuleFind("cmd");
  dbgModuleLevelSet(cmdMod, DBG_INFO);
  std::string s = run("dbg here");
  EXPECT_NE(s.find("cmd      info : Forking debug messages to shell\n"), std::string::npos) << s;
  dbgOutput *fork = root_->debugFork;
  ASSERT_NE(fork, nullptr);
  run("dbg here");
  EXPECT_EQ(root_->debugFork, fork);
  EXPECT_EQ(fork->next, &dbgS.out);  // still a single fork
  EXPECT_EQ(dbgS.out.next, fork);
  EXPECT_EQ(run("dbg here now"), "Invalid option");
  EXPECT_EQ(root_->debugFork, fork);
  run("dbg here -off");
  EXPECT_EQ(root_->debugFork, nullptr);
  EXPECT_EQ(dbgS.out.next, &dbgS.out);
  // A session without a stream cannot get a fork.
  cmdContext *bare = cmdContextCreate(nullptr);
  std::string l = "dbg here";
  EXPECT_EQ(cmdDebugHere(bare, 1), 1);
  cmdContextDestroy(bare);
  dbgModuleLevelSet(cmdMod, DBG_ERR);
}

TEST_F(BuiltinTest, RedirectMessagesAndModes) {
  EXPECT_EQ(run("dbg redirect"), "Need a filepath to redirect to\n");
  EXPECT_EQ(run("dbg redirect -a"), "Need a filepath to redirect to\n");
  EXPECT_EQ(run("dbg redirect -x"), "Invalid option for `dbg redirect'");
  EXPECT_EQ(run("dbg redirect a b"), "Too many args\n");
  EXPECT_EQ(dbgS.out.stream, log_.f());
  EXPECT_EQ(run("dbg redirect /nonexistent-dir/f.log"), "File open failure!\n");

  std::string path = scratchDir() + "/builtin-redirect.log";
  writeFile(path, "kept\n");
  std::string cmd = "dbg redirect -a " + path;
  EXPECT_EQ(run(cmd.c_str()), "");
  Dbgf(dbgModuleFind("redir2"), DBG_ERR, "appended line");
  dbgModule *cmdMod = dbgModuleFind("cmd");
  dbgModuleLevelSet(cmdMod, DBG_INFO);
  EXPECT_EQ(run("dbg redirect -off"), "");
  EXPECT_EQ(dbgS.out.stream, stderr);
  dbgModuleLevelSet(cmdMod, DBG_ERR);
  std::string content = readFile(path);
  EXPECT_EQ(content.rfind("kept\n", 0), 0u);
  EXPECT_NE(content.find("redir2   ERR  : appended line\n"), std::string::npos);
  EXPECT_NE(content.find("Cancelling message redirection..."), std::string::npos);

  cmd = "dbg redirect " + path;
  run(cmd.c_str());
  dbgFILERedirect(log_.f(), 0);
  EXPECT_EQ(readFile(path).find("kept"), std::string::npos);
}

// Redirection takes regular files and character devices only, and never
// waits to open one: a FIFO without a reader is refused at once.
TEST_F(BuiltinTest, RedirectTakesOnlyFilesAndCharacterDevices) {
  std::string dir = scratchDir();
  std::string lonely = dir + "/lonely.fifo", read = dir + "/read.fifo";
  unlink(lonely.c_str());
  unlink(read.c_str());
  ASSERT_EQ(0, mkfifo(lonely.c_str(), 0600));
  ASSERT_EQ(0, mkfifo(read.c_str(), 0600));
  int reader = open(read.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  struct Case {
    std::string path;
    bool taken;
  } cases[] = {
      {lonely, false}, {read, false},  // a FIFO is refused even with a reader
      {dir, false},    {"/dev/null", true}, {dir + "/plain.log", true},
  };
  alarm(10);  // a blocking open would hang here: end the test instead
  for (const Case &c : cases) {
    std::string cmd = "dbg redirect " + c.path;
    EXPECT_EQ(run(cmd.c_str()), c.taken ? "" : "File open failure!\n") << c.path;
    EXPECT_EQ(dbgS.out.stream != log_.f(), c.taken) << c.path;
    if (c.taken) {
      int fl = fcntl(fileno(dbgS.out.stream), F_GETFL);
      EXPECT_EQ(0, fl & O_NONBLOCK) << c.path << ": left non-blocking";
    }
    dbgFILERedirect(log_.f(), 0);
  }
  alarm(0);
  close(reader);
}

void redirectToFifo(void *path) {
  std::string cmd = std::string("dbg redirect ") + static_cast<const char *>(path);
  cmdMenuDiag(cmd.data());
}
void stopLoop(void *fired) {
  *static_cast<int *>(fired) = 1;
  evloopAbort();
}

TEST_F(BuiltinTest, RedirectToReaderlessFifoDoesNotStopTheLoop) {
  std::string fifo = scratchDir() + "/loop.fifo";
  unlink(fifo.c_str());
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  alarm(10);  // a blocking open would hang here: end the test instead
  int fired = 0;
  evloopTimeout redirect, later;
  evloopTimeoutCreate(&redirect, "redirect", redirectToFifo, (void *)fifo.c_str());
  evloopTimeoutCreate(&later, "later", stopLoop, &fired);
  evloopRunPrepare();
  evloopTimeoutFix(0);
  evloopTimeoutRegister(&redirect, 0, 0);
  evloopTimeoutRegister(&later, 0, 50000);
  struct timeval t0, t1;
  gettimeofday(&t0, nullptr);
  evloopRun();
  gettimeofday(&t1, nullptr);
  alarm(0);
  EXPECT_EQ(1, fired);
  EXPECT_LT((t1.tv_sec - t0.tv_sec) * 1000000 + (t1.tv_usec - t0.tv_usec), 2000000);
  EXPECT_EQ(dbgS.out.stream, log_.f());
}

}  // namespace
