// Command contexts, menu dispatch and unwinding, help and session storage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbg_test_util.h"
#include "svccore.h"

namespace {

std::vector<std::string> calls;

std::string nameOf(cmdContext *c) {
  return c && c->name ? c->name : "-";
}

void rec(cmdContext *ctx, char *arg) {
  calls.push_back(nameOf(ctx) + ":" + (arg ? arg : "<null>"));
}
void entryRec(cmdContext *ctx, char *arg) {
  calls.push_back("entry@" + nameOf(ctx) + ":" + (arg ? arg : "<null>"));
}
void wildRec(cmdContext *ctx, char *arg) {
  calls.push_back("wild@" + nameOf(ctx) + ":" + arg);
}
void emptyRec(cmdContext *ctx, char *arg) {
  calls.push_back("empty@" + nameOf(ctx) + ":" + arg);
}

const char *const leafHelp[] = {"leaf <x> -- records its call", "Second line.", nullptr};
const char *const subHelp[] = {"sub -- a test submenu", nullptr};

const cmdMenuItem subMenu[] = {
    {"h", cmdHelpShort, nullptr, cmdHelpShortHelp}, {"help", cmdHelpLong, nullptr, cmdHelpLongHelp},
    {"q", cmdQuit, nullptr, cmdQuitHelp},           {"leaf", rec, nullptr, leafHelp},
    {".wildcard", wildRec, nullptr, nullptr},       {".empty", emptyRec, nullptr, nullptr},
    {".entry", entryRec, nullptr, nullptr},         {nullptr, nullptr, nullptr, nullptr},
};

const cmdMenuItem entryOnly[] = {
    {".entry", entryRec, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Runs a nested command in its own context and then touches the context
// again: it must still be alive.
void nestedHandler(cmdContext *ctx, char *) {
  char line[] = "leaf inner";
  cmdMenu(ctx, line);
  calls.push_back("after-nested@" + nameOf(ctx) + " child=" + (ctx->child ? "yes" : "no"));
}
void nestingEntry(cmdContext *ctx, char *) {
  char line[] = "leaf from-entry";
  cmdMenu(ctx, line);
  calls.push_back("entry-done@" + nameOf(ctx));
}
const cmdMenuItem nestingEntryMenu[] = {
    {".entry", nestingEntry, nullptr, nullptr},
    {"leaf", rec, nullptr, leafHelp},
    {nullptr, nullptr, nullptr, nullptr},
};

const cmdMenuItem topMenu[] = {
    {"h", cmdHelpShort, nullptr, cmdHelpShortHelp},
    {"help", cmdHelpLong, nullptr, cmdHelpLongHelp},
    {"q", cmdQuit, nullptr, cmdQuitHelp},
    {"sub", cmdMenu, subMenu, subHelp},
    {"nohandler", nullptr, entryOnly, nullptr},
    {"leaf", rec, nullptr, leafHelp},
    {"nested", nestedHandler, subMenu, nullptr},
    {"entrynest", cmdMenu, nestingEntryMenu, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

class CmdMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    root_ = cmdContextCreate(nullptr);
    ASSERT_NE(root_, nullptr);
    cmdContextOutFileSet(root_, out_.f());
    cmdContextMenuSet(root_, topMenu);
  }
  void TearDown() override { cmdContextDestroy(root_); }
  void line(const char *text) {
    std::string s(text);
    cmdMenu(root_, s.data());
  }
  std::string take() {
    std::string all = out_.str();
    std::string s = all.substr(seen_);
    seen_ = all.size();
    return s;
  }
  MemOut out_;
  size_t seen_ = 0;
  cmdContext *root_ = nullptr;
};

TEST_F(CmdMenuTest, FirstEmptyLineOnlyMarksEntered) {
  line("");
  EXPECT_EQ(root_->entered, 1);
  line("   \r");
  EXPECT_TRUE(calls.empty());  // topMenu has no ".empty"
  EXPECT_EQ(take(), "");
}

TEST_F(CmdMenuTest, OneShotLineRunsDownAndUnwinds) {
  line("sub leaf x  y");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "entry@sub:leaf x  y");
  EXPECT_EQ(calls[1], "leaf:x  y");
  EXPECT_EQ(root_->child, nullptr);
}

TEST_F(CmdMenuTest, EnteredSubmenuStaysUntilQuit) {
  line("sub");
  ASSERT_NE(root_->child, nullptr);
  EXPECT_EQ(root_->child->entered, 1);
  EXPECT_STREQ(root_->child->name, "sub");
  EXPECT_EQ(root_->child->outFile, out_.f());
  line("leaf 1");
  line("zzz rest of it");
  line("");
  line("q");
  EXPECT_EQ(root_->child, nullptr);
  EXPECT_EQ(root_->quit, 0);
  line("leaf top");
  std::vector<std::string> want = {"entry@sub:", "leaf:1", "wild@zzz:zzz rest of it",
                                   "empty@:", "leaf:top"};
  EXPECT_EQ(calls, want);
}

TEST_F(CmdMenuTest, QuitAtTopLevelMarksTheRoot) {
  line("q");
  EXPECT_EQ(root_->quit, 1);
  EXPECT_EQ(root_->child, nullptr);
}

TEST_F(CmdMenuTest, UnknownWordIsReported) {
  line("bogus word");
  EXPECT_EQ(take(), "(Sub)command not found: bogus\n");
  EXPECT_TRUE(calls.empty());
}

TEST_F(CmdMenuTest, ItemWithoutHandlerRunsOnlyTheEntryItem) {
  line("nohandler arg");
  EXPECT_EQ(take(), "ERR: no command handler for menu item nohandler\n");
  std::vector<std::string> want = {"entry@nohandler:arg"};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(root_->child, nullptr);
}

TEST_F(CmdMenuTest, NestedCommandsKeepRunningContextsAlive) {
  line("nested");
  std::vector<std::string> want = {"entry@nested:", "leaf:inner", "after-nested@nested child=no"};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(root_->child, nullptr);
  calls.clear();
  line("entrynest leaf x");
  want = {"leaf:from-entry", "entry-done@entrynest", "leaf:x"};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(root_->child, nullptr);
}

TEST_F(CmdMenuTest, HelpForms) {
  line("help leaf");
  EXPECT_EQ(take(),
            "------ Help for leaf -----\nleaf <x> -- records its call\nSecond line.\n"
            "------------------------\n");
  line("h");
  EXPECT_EQ(take(),
            "h [cmd] -- short help (first line of each help message).\n"
            "help [cmd] -- long help.\n"
            "q -- quit interactive menu\n"
            "sub -- a test submenu\n"
            "nohandler -- (no help message)\n"
            "leaf <x> -- records its call\n"
            "nested -- (no help message)\n"
            "entrynest -- (no help message)\n");
  line("help nosuch");
  EXPECT_EQ(take(), "No command: nosuch\n");
  line("help q");
  EXPECT_EQ(take(),
            "------ Help for q -----\nq -- quit interactive menu\n"
            "Returns to previous interactive menu or may exit shell\n------------------------\n");
  // Inside a submenu help describes that submenu, special items too.
  line("sub");
  take();
  line("h");
  EXPECT_EQ(take(),
            "h [cmd] -- short help (first line of each help message).\n"
            "help [cmd] -- long help.\n"
            "q -- quit interactive menu\n"
            "leaf <x> -- records its call\n"
            ".wildcard -- (no help message)\n"
            ".empty -- (no help message)\n"
            ".entry -- (no help message)\n");
  line("q");
}

TEST_F(CmdMenuTest, MainMenuSequenceDbgSQS) {
  cmdContextMenuSet(root_, nullptr);
  line("dbg");
  line("s");
  std::string status = take();
  EXPECT_EQ(status.rfind("Default debug level for new modules is", 0), 0u) << status;
  line("q");
  line("s");
  EXPECT_EQ(take(), "(Sub)command not found: s\n");
  EXPECT_EQ(root_->menu, cmdMainMenu);
}

TEST_F(CmdMenuTest, MainMenuHelp) {
  cmdContextMenuSet(root_, cmdMainMenu);
  line("help dbg");
  EXPECT_EQ(take(),
            "------ Help for dbg -----\ndbg -- debug printing control menu\n"
            "------------------------\n");
  line("h");
  std::string s = take();
  EXPECT_EQ(s.rfind("h [cmd] -- short help (first line of each help message).\n"
                    "help [cmd] -- long help.\n"
                    "q -- quit interactive menu\n"
                    "exit [<status>] -- terminate server\n"
                    "dbg -- debug printing control menu\n",
                    0),
            0u)
      << s;
}

TEST_F(CmdMenuTest, OutputIsCutAt1023) {
  std::string big(2000, 'o');
  cmdf(root_, "%s", big.c_str());
  EXPECT_EQ(take(), std::string(1023, 'o'));
  EXPECT_EQ(cmdContextOutFileGet(nullptr), stdout);
  EXPECT_EQ(cmdContextOutFileGet(root_), out_.f());
}

TEST(CmdMenuAdd, FillsFirstFreeSlotsUpToCapacity) {
  cmdMenuItem menu[4] = {{"a", cmdNull, nullptr, nullptr}};
  cmdMenuItem b = {"b", cmdNull, nullptr, nullptr};
  cmdMenuItem c = {"c", rec, nullptr, leafHelp};
  EXPECT_EQ(cmdMenuAdd(menu, 3, &b), 0);
  EXPECT_EQ(cmdMenuAdd(menu, 3, &c), 0);
  EXPECT_EQ(cmdMenuAdd(menu, 3, &b), 1);
  EXPECT_STREQ(menu[1].name, "b");
  EXPECT_STREQ(menu[2].name, "c");
  EXPECT_EQ(menu[2].handler, rec);
  EXPECT_EQ(menu[2].help, leafHelp);
  EXPECT_EQ(menu[3].name, nullptr);
}

TEST(CmdMenuAdd, MainMenuHoldsFourHundredItems) {
  std::string logPath = scratchDir() + "/menufull.log";
  int rc = runInChild([&] {
    dbgFileRedirect(logPath.c_str(), 0);
    static char names[400][8];
    int added = 0;
    for (int i = 0; i < 400; ++i) {
      snprintf(names[i], sizeof names[i], "i%d", i);
      cmdMenuItem it = {names[i], cmdNull, nullptr, nullptr};
      if (cmdMainMenuAdd(&it) == 0) ++added;
    }
    // 5 built in + 395 added fill the 400 usable slots.
    if (added != 395) return 10;
    cmdMenuItem extra = {"extra", cmdNull, nullptr, nullptr};
    if (cmdMainMenuAdd(&extra) != 1) return 11;
    if (cmdMainMenu[400].name != nullptr) return 12;
    if (strcmp(cmdMainMenu[399].name, "i394") != 0) return 13;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_NE(readFile(logPath).find("cmd      ERR  : ERROR: Menu full!\n"), std::string::npos);
}

int exitCalls;
void countExit(cmdContext *) {
  ++exitCalls;
}

TEST(CmdContext, CreateCopiesTemplateButNotWhatItOwns) {
  cmdContext tmpl{};
  tmpl.autoPrompt = 1;
  tmpl.outFd = 7;
  tmpl.menu = topMenu;
  cmdContextCommandNameSet(&tmpl, "ap rest");
  EXPECT_STREQ(tmpl.name, "ap");
  cmdContext *c = cmdContextCreate(&tmpl);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->autoPrompt, 1);
  EXPECT_EQ(c->outFd, 7);
  EXPECT_EQ(c->menu, topMenu);
  EXPECT_STREQ(c->name, "ap");
  EXPECT_NE(c->name, tmpl.name);
  cmdContextDestroy(c);
  free(tmpl.name);
}

TEST(CmdContext, DestroyRunsExitHandlersChildFirst) {
  exitCalls = 0;
  cmdContext *root = cmdContextCreate(nullptr);
  cmdContextExitHandlerSet(root, countExit);
  char l[] = "sub";
  cmdContextMenuSet(root, topMenu);
  cmdMenu(root, l);
  ASSERT_NE(root->child, nullptr);
  cmdContextExitHandlerSet(root->child, countExit);
  cmdContextDestroy(root);
  EXPECT_EQ(exitCalls, 2);
  cmdContextDestroy(nullptr);
}

TEST(CmdContext, SessionStorageIsPerRootAndKey) {
  cmdContext *root = cmdContextCreate(nullptr);
  cmdContextMenuSet(root, topMenu);
  char l[] = "sub";
  cmdMenu(root, l);
  cmdContext *child = root->child;
  ASSERT_NE(child, nullptr);
  int *a = static_cast<int *>(cmdContextEnvGet(root, 1, sizeof(int) * 4));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[0] | a[1] | a[2] | a[3], 0);
  a[3] = 42;
  EXPECT_EQ(cmdContextEnvGet(child, 1, 1), a);
  void *b = cmdContextEnvGet(child, 2, 16);
  EXPECT_NE(b, nullptr);
  EXPECT_NE(b, static_cast<void *>(a));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(double), 0u);
  cmdContextEnvDestroy(child, 1);
  int *again = static_cast<int *>(cmdContextEnvGet(root, 1, sizeof(int)));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[0], 0);
  EXPECT_EQ(cmdContextEnvGet(nullptr, 1, 4), nullptr);
  EXPECT_EQ(cmdContextEnvGet(root, 9, -1), nullptr);
  cmdContextDestroy(root);  // frees every area (checked by the leak checker)
}

TEST(CmdContext, DebugHereForksOncePerRoot) {
  MemOut out;
  cmdContext *root = cmdContextCreate(nullptr);
  cmdContextOutFileSet(root, out.f());
  cmdContextMenuSet(root, topMenu);
  char l[] = "sub";
  cmdMenu(root, l);
  EXPECT_EQ(cmdDebugHere(root->child, 1), 0);
  dbgOutput *fork = root->debugFork;
  ASSERT_NE(fork, nullptr);
  EXPECT_EQ(cmdDebugHere(root, 1), 0);
  EXPECT_EQ(root->debugFork, fork);
  Dbgf(dbgModuleFind("here"), DBG_ERR, "to session");
  EXPECT_NE(out.str().find("here     ERR  : to session\n"), std::string::npos);
  EXPECT_EQ(cmdDebugHere(root, 0), 0);
  EXPECT_EQ(root->debugFork, nullptr);
  EXPECT_EQ(dbgS.out.next, &dbgS.out);
  // Replacing the stream, or destroying the root, cancels the fork.
  EXPECT_EQ(cmdDebugHere(root, 1), 0);
  MemOut other;
  cmdContextOutFileSet(root, other.f());
  EXPECT_EQ(root->debugFork, nullptr);
  EXPECT_EQ(dbgS.out.next, &dbgS.out);
  EXPECT_EQ(cmdDebugHere(root, 1), 0);
  cmdContextDestroy(root);
  EXPECT_EQ(dbgS.out.next, &dbgS.out);
  // Without a stream there is nothing to fork to.
  cmdContext *bare = cmdContextCreate(nullptr);
  EXPECT_EQ(cmdDebugHere(bare, 1), 1);
  cmdContextDestroy(bare);
}

}  // namespace
