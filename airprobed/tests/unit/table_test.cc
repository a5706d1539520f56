// Neighbour table: merge, ageing, dump and the list file.
#include "test_util.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

class Table : public ::testing::Test {
 protected:
  void SetUp() override {
    free_table();
    saved_sysinfo_ = ap_sysinfo;
    ap_sysinfo = fake_sysinfo;
    g_fake_uptime = 1000;
    saved_tmp_ = ap_tmp_list_path;
    tmp_path_ = dir_.file("tmp_list");
    ap_tmp_list_path = tmp_path_.c_str();
    saved_calloc_ = ap_calloc;
    saved_index_calloc_ = ap_index_calloc;
  }
  void TearDown() override {
    free_table();
    ap_calloc = saved_calloc_;
    ap_index_calloc = saved_index_calloc_;
    ap_sysinfo = saved_sysinfo_;
    ap_tmp_list_path = saved_tmp_;
    debug_level = 0;
  }
  void merge(const std::vector<rfscan_inf> &recs, int keep = 300) {
    update_data(recs.data(), static_cast<int>(recs.size()), keep);
  }
  static std::vector<std::string> macs() {
    std::vector<std::string> out;
    for (rfscan_node *e = rfscan_infs; e; e = e->next) out.push_back(e->mac);
    return out;
  }
  static std::string list_text() {
    ScratchDir d;
    std::string dest = d.file("list");
    output_format_data(rfscan_infs, dest.c_str());
    return read_file(dest);
  }
  ScratchDir dir_;
  std::string tmp_path_;
  int (*saved_sysinfo_)(struct sysinfo *);
  const char *saved_tmp_;
  void *(*saved_calloc_)(size_t, size_t);
  void *(*saved_index_calloc_)(size_t, size_t);
};

const char A[] = "02:00:00:00:00:0a", B[] = "02:00:00:00:00:0b", C[] = "02:00:00:00:00:0c",
           D[] = "02:00:00:00:00:0d";

TEST_F(Table, FirstFillKeepsOrderAndDuplicatesWithoutAgeing) {
  debug_level = 2;
  StderrCapture cap;
  // A is very old but the first fill ages nothing.
  merge({make_record(A, 0, 1), make_record(B, 0, 999), make_record(A, 0, 1000)});
  std::string out = cap.take_plain();
  EXPECT_EQ(macs(), (std::vector<std::string>{A, B, A}));
  EXPECT_EQ(information_nums, 3);
  EXPECT_EQ(out.find("delete_over_time_List"), std::string::npos);
  EXPECT_EQ(out.find("element not found"), std::string::npos);
}

TEST_F(Table, KnownBssidIsUpdatedInPlace) {
  merge({make_record(A, 0, 900), make_record(B, 0, 900, "old"), make_record(C, 0, 900)});
  rfscan_inf b2 = make_record(B, 2, 990, "renamed");
  b2.channel = 149;
  b2.bcn_interval = 300;
  b2.signal_value = -70;
  debug_level = 2;
  StderrCapture cap;
  merge({b2, make_record(D, 1, 995), make_record(D, 1, 996, "twice")});
  std::string out = cap.take_plain();
  EXPECT_EQ(macs(), (std::vector<std::string>{A, B, C, D}));
  EXPECT_EQ(information_nums, 4);
  rfscan_node *b = rfscan_infs->next;
  EXPECT_STREQ(b->ssid, "renamed");
  EXPECT_EQ(b->detect_time, 990);
  EXPECT_EQ(b->radio, 2);
  EXPECT_EQ(b->channel, 149);
  EXPECT_EQ(b->signal_value, -70);
  EXPECT_EQ(b->bcn_interval, 44);  // low 8 bits of 300
  // The second D of the same fetch updates the entry the first one made.
  rfscan_node *d = b->next->next;
  EXPECT_STREQ(d->ssid, "twice");
  EXPECT_EQ(d->detect_time, 996);
  size_t not_found = 0;
  for (size_t p = 0; (p = out.find("update_ap_info: element not found \n", p)) != std::string::npos;
       p++)
    not_found++;
  EXPECT_EQ(not_found, 1u);
}

TEST_F(Table, KeepDataTimeBoundary) {
  // uptime 1000, keep 300: heard at 700 (age 300) goes, at 701 (299) stays.
  merge({make_record(A, 0, 700), make_record(B, 0, 701), make_record(C, 0, 1000)});
  merge({make_record(C, 0, 1000)}, 300);
  EXPECT_EQ(macs(), (std::vector<std::string>{B, C}));
  EXPECT_EQ(information_nums, 2);
}

TEST_F(Table, HeadAndNonHeadDeletionMessages) {
  merge(
      {make_record(A, 0, 1), make_record(B, 0, 2), make_record(C, 0, 1000), make_record(D, 0, 3)});
  debug_level = 2;
  StderrCapture cap;
  merge({make_record(C, 0, 1000)});
  std::string out = cap.take_plain();
  EXPECT_EQ(macs(), (std::vector<std::string>{C}));
  std::string deletions;
  for (size_t p = 0; (p = out.find("delete_over_time_List: ", p)) != std::string::npos;) {
    size_t e = out.find('\n', p);
    deletions += out.substr(p, e + 1 - p);
    p = e;
  }
  EXPECT_EQ(deletions,
            "delete_over_time_List: Entering...\n"
            "delete_over_time_List: Delete head item.\n"
            "delete_over_time_List: Delete head item.\n"
            "delete_over_time_List: Delete Not head item.\n"
            "delete_over_time_List: End\n");
  EXPECT_NE(out.find("time_diff: time_diff : 999\n"), std::string::npos);
  EXPECT_NE(out.find("countList: Counting: 1\n"), std::string::npos);
}

// A merge in which nothing is old enough still traces the age of every
// entry.
TEST_F(Table, AgesAreTracedWhenNothingAgesOut) {
  merge({make_record(A, 0, 990), make_record(B, 0, 995)});
  debug_level = 2;
  StderrCapture cap;
  merge({make_record(A, 0, 1000)});
  std::string out = cap.take_plain(), ageing;
  for (size_t p = 0, e; p < out.size(); p = e + 1) {
    e = out.find('\n', p);
    if (e == std::string::npos) e = out.size() - 1;
    std::string line = out.substr(p, e + 1 - p);
    if (line.starts_with("delete_over_time_List: ") || line.starts_with("time_diff: "))
      ageing += line;
  }
  EXPECT_EQ(ageing,
            "delete_over_time_List: Entering...\n"
            "time_diff: time_diff : 0\n"
            "time_diff: time_diff : 5\n"
            "delete_over_time_List: End\n");
  EXPECT_EQ(macs(), (std::vector<std::string>{A, B}));
}

// The dump of a merge names each record's mac by at most its first 17
// characters, also when the record's array holds no NUL, before and after
// the lookup, and so does the new entry's dump (ssid: at most 32).
TEST_F(Table, MergeDumpShowsAtMostSeventeenMacCharacters) {
  merge({make_record(A, 0, 990)});
  rfscan_inf unterminated = make_record(B, 0, 999, "long");
  unterminated.mac[17] = 'x';
  memset(unterminated.ssid, 's', sizeof unterminated.ssid);
  debug_level = 8;  // the dump level without the trace
  StderrCapture cap;
  merge({make_record(A, 1, 995), unterminated});
  std::string out = cap.take_plain(), named;
  for (size_t p = 0, e; p < out.size(); p = e + 1) {
    e = out.find('\n', p);
    if (e == std::string::npos) e = out.size() - 1;
    std::string line = out.substr(p, e + 1 - p);
    if (line.find("mac:") != std::string::npos || line.find("ssid:") != std::string::npos)
      named += line;
  }
  EXPECT_EQ(named,
            "update_data: new_rfscan_infs[0].mac:02:00:00:00:00:0a "
            "new_rfscan_infs[0].detect_time: 995\n"
            "update_data: After new_rfscan_infs[0].mac:02:00:00:00:00:0a "
            "new_rfscan_infs[0].detect_time: 995\n"
            "update_data: new_rfscan_infs[1].mac:02:00:00:00:00:0b "
            "new_rfscan_infs[1].detect_time: 999\n"
            "update_data: After new_rfscan_infs[1].mac:02:00:00:00:00:0b "
            "new_rfscan_infs[1].detect_time: 999\n"
            "getNewNode: \tmac:02:00:00:00:00:0b\n"
            "getNewNode: \tssid:" +
                std::string(32, 's') + "\n");
  EXPECT_EQ(macs(), (std::vector<std::string>{A, B}));
  EXPECT_EQ(rfscan_infs->next->ssid, std::string(32, 's'));
}

TEST_F(Table, KeepDataTimeZeroEmptiesThenRefills) {
  merge({make_record(A, 0, 1000)}, 0);
  EXPECT_EQ(information_nums, 1);
  merge({make_record(B, 0, 1000)}, 0);  // every age >= 0: all go
  EXPECT_EQ(rfscan_infs, nullptr);
  EXPECT_EQ(information_nums, 0);
  merge({make_record(C, 0, 1), make_record(C, 0, 1)}, 0);  // first fill again
  EXPECT_EQ(macs(), (std::vector<std::string>{C, C}));
}

TEST_F(Table, UptimeFailureDuringAgeingRemovesNothing) {
  merge({make_record(A, 0, 1), make_record(B, 0, 2)});
  g_fake_uptime = -1;
  debug_level = 0;  // reported even without any debug bit
  StderrCapture cap;
  merge({make_record(C, 0, 3)});
  EXPECT_EQ(cap.take(), "Getting system uptime error\n");
  EXPECT_EQ(macs(), (std::vector<std::string>{A, B, C}));
}

int g_alloc_calls = 0;
void *calloc_failing_second(size_t n, size_t size) {
  if (++g_alloc_calls == 2) return nullptr;
  return calloc(n, size);
}

TEST_F(Table, EntryThatCannotBeAllocatedIsDropped) {
  g_alloc_calls = 0;
  auto saved = ap_calloc;
  ap_calloc = calloc_failing_second;
  debug_level = 1;
  StderrCapture cap;
  merge({make_record(A, 0, 1000), make_record(B, 0, 1000), make_record(C, 0, 1000)});
  std::string out = cap.take_plain();
  ap_calloc = saved;
  EXPECT_EQ(macs(), (std::vector<std::string>{A, C}));
  EXPECT_EQ(information_nums, 2);
  EXPECT_EQ(out, "getNewNode: error: no memory for the entry of 02:00:00:00:00:0b, dropped\n");
}

// The table against a plain model of its rules (first fill keeps
// duplicates, a merge updates the first entry with the BSSID or appends,
// ageing removes what is keep_data_time old) over many random merges from a
// small set of BSSIDs, so that hits, misses, duplicates, entries that age out
// before and after their duplicates and tables that empty and fill again all
// occur. Run with the BSSID index, without it (its allocation fails), and
// with it failing now and then; with entries that cannot be allocated now
// and then (the record is dropped, also after its lookup found the free
// slot); and with records heard recently, so that most merges find nothing
// old enough to age while a record may still move an entry's detect_time
// back.
struct ModelEntry {
  std::string mac, ssid;
  int64_t detect_time;
  int radio;
};

struct ModelCase {
  const char *name;
  int fail_every;        // index allocations: 0 never, 1 always, n every n-th
  int entry_fail_every;  // entry allocations, the same way
  int max_age;           // records are heard up to this many s before the fetch
};

int g_index_fail_every = 0, g_index_calls = 0;
void *index_calloc(size_t n, size_t size) {
  ++g_index_calls;
  if (g_index_fail_every > 0 && g_index_calls % g_index_fail_every == 0) return nullptr;
  return calloc(n, size);
}

int g_entry_fail_every = 0, g_entry_calls = 0;
void *entry_calloc(size_t n, size_t size) {
  ++g_entry_calls;
  if (g_entry_fail_every > 0 && g_entry_calls % g_entry_fail_every == 0) return nullptr;
  return calloc(n, size);
}

class TableModel : public Table, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(TableModel, MergesMatchThePlainRules) {
  g_index_fail_every = GetParam().fail_every;
  g_index_calls = 0;
  ap_index_calloc = index_calloc;
  // The model makes the same allocation attempts in the same order, one
  // for every record that becomes an entry.
  g_entry_fail_every = GetParam().entry_fail_every;
  g_entry_calls = 0;
  ap_calloc = entry_calloc;
  int model_calls = 0;
  auto model_alloc = [&]() {
    ++model_calls;
    return !(g_entry_fail_every > 0 && model_calls % g_entry_fail_every == 0);
  };
  std::mt19937 rng(12345);
  std::vector<ModelEntry> model;
  int model_count = 0;
  for (int round = 0; round < 3000 && !HasFailure(); round++) {
    g_fake_uptime += static_cast<long>(rng() % 120);
    int keep = rng() % 50 == 0 ? 0 : 300;
    int n = 1 + static_cast<int>(rng() % 40);
    std::vector<rfscan_inf> recs;
    for (int j = 0; j < n; j++) {
      char mac[18];
      snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", static_cast<unsigned>(rng() % 3),
               static_cast<unsigned>(rng() % 64));
      int64_t heard = g_fake_uptime - static_cast<int64_t>(rng() % GetParam().max_age);
      recs.push_back(make_record(mac, j % 3, heard, ("r" + std::to_string(round)).c_str()));
    }
    merge(recs, keep);

    if (model_count == 0) {
      for (const rfscan_inf &r : recs)
        if (model_alloc()) model.push_back({r.mac, r.ssid, r.detect_time, r.radio});
    } else {
      for (const rfscan_inf &r : recs) {
        auto it = std::find_if(model.begin(), model.end(),
                               [&](const ModelEntry &e) { return e.mac == r.mac; });
        if (it != model.end())
          *it = {r.mac, r.ssid, r.detect_time, r.radio};
        else if (model_alloc())
          model.push_back({r.mac, r.ssid, r.detect_time, r.radio});
      }
      std::erase_if(model,
                    [&](const ModelEntry &e) { return g_fake_uptime - e.detect_time >= keep; });
    }
    model_count = static_cast<int>(model.size());

    std::vector<ModelEntry> got;
    for (rfscan_node *e = rfscan_infs; e; e = e->next)
      got.push_back({e->mac, e->ssid, e->detect_time, e->radio});
    ASSERT_EQ(got.size(), model.size()) << "round " << round;
    for (size_t i = 0; i < got.size(); i++) {
      ASSERT_EQ(got[i].mac, model[i].mac) << "round " << round << " entry " << i;
      ASSERT_EQ(got[i].ssid, model[i].ssid) << "round " << round << " entry " << i;
      ASSERT_EQ(got[i].detect_time, model[i].detect_time) << "round " << round << " entry " << i;
      ASSERT_EQ(got[i].radio, model[i].radio) << "round " << round << " entry " << i;
    }
    ASSERT_EQ(information_nums, model_count) << "round " << round;
    ASSERT_EQ(g_entry_calls, model_calls) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Index, TableModel,
                         ::testing::Values(ModelCase{"with_index", 0, 0, 400},
                                           ModelCase{"without_index", 1, 0, 400},
                                           ModelCase{"index_failing_now_and_then", 3, 0, 400},
                                           ModelCase{"entries_failing_now_and_then", 0, 5, 400},
                                           ModelCase{"recent_records", 0, 0, 60},
                                           ModelCase{"recent_records_failing", 3, 7, 60}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Table, NewNodeTrace) {
  rfscan_inf r = make_record(A, 1, 998, "home");
  r.bcn_interval = 256;
  debug_level = 10;
  StderrCapture cap;
  rfscan_node *n = getNewNode(r);
  std::string out = cap.take_plain();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->bcn_interval, 0);
  free(n);
  EXPECT_EQ(out,
            "getNewNode: Input:\n"
            "getNewNode: \tRadio:1\n"
            "getNewNode: \tmode:3\n"
            "getNewNode: \tsignal_value:-50\n"
            "getNewNode: \tquality:94\n"
            "getNewNode: \tquality_max:94\n"
            "getNewNode: \tencryption:1\n"
            "getNewNode: \tdetect_time:998\n"
            "getNewNode: \tchannel:6\n"
            "getNewNode: \tmac:02:00:00:00:00:0a\n"
            "getNewNode: \tssid:home 4\n"
            "getNewNode: \tbcn_interval:256\n"
            "getNewNode: \tphy_mode:7\n"
            "getNewNode: \tlast_bcn:0\n"
            "getNewNode: Input end.\n"
            "getNewNode: Output:\n"
            "getNewNode: \tRadio:1\n"
            "getNewNode: \tmode:3\n"
            "getNewNode: \tsignal_value:-50\n"
            "getNewNode: \tquality:94\n"
            "getNewNode: \tquality_max:94\n"
            "getNewNode: \tencryption:1\n"
            "getNewNode: \tdetect_time:998\n"
            "getNewNode: \tchannel:6\n"
            "getNewNode: \tmac:02:00:00:00:00:0a\n"
            "getNewNode: \tssid:home\n"
            "getNewNode: \tbcn_interval:0\n"
            "getNewNode: \tphy_mode:7\n"
            "getNewNode: \tlast_bcn:0\n"
            "getNewNode: Output end\n");
}

TEST_F(Table, DumpAndListFileBytes) {
  rfscan_inf hidden = make_record(B, 2, 990, "");
  hidden.bcn_interval = 256;
  hidden.signal_value = -95;
  hidden.quality = 0;
  hidden.encryption = 20;
  hidden.mode = 1;
  hidden.channel = 165;
  merge({make_record(A, 0, 998, "my net"), hidden});
  debug_level = 10;
  StderrCapture cap;
  displayList(rfscan_infs);
  EXPECT_EQ(cap.take_plain(),
            "displayList: Displaying List : \n"
            "displayList: \t0\t02:00:00:00:00:0a\t3\t6\t-50\t94\t94\t1\tmy net\t998\t100\t7\t0\n"
            "displayList: \t2\t02:00:00:00:00:0b\t1\t165\t-95\t0\t94\t20\t\t990\t0\t7\t0\n"
            "displayList: List done\n");
  debug_level = 0;
  EXPECT_EQ(list_text(),
            "0\t02:00:00:00:00:0a\t3\t6\t-50\t94\t94\t1\tmy net\t998\t100\t7\n"
            "2\t02:00:00:00:00:0b\t1\t165\t-95\t0\t94\t20\t\t990\t0\t7\n");
}

TEST_F(Table, ListFileOfEmptyTableIsEmptyAndTemporaryIsRenamed) {
  std::string dest = dir_.file("list");
  write_file(dest, "stale\n");
  debug_level = 2;
  StderrCapture cap;
  EXPECT_EQ(output_format_data(nullptr, dest.c_str()), 1);
  EXPECT_EQ(cap.take_plain(),
            "output_format_data: Entering...\n"
            "output_format_data: File renamed successfully.\n"
            "output_format_data: End\n");
  EXPECT_EQ(read_file(dest), "");
  EXPECT_EQ(access(tmp_path_.c_str(), F_OK), -1);
}

TEST_F(Table, RenameFailureLeavesTemporaryFile) {
  merge({make_record(A, 0, 998)});
  std::string dest = dir_.file("no_such_dir/list");
  StderrCapture cap;
  EXPECT_EQ(output_format_data(rfscan_infs, dest.c_str()), 1);
  EXPECT_EQ(cap.take(), "Error: unable to rename the file.\n");
  EXPECT_EQ(read_file(tmp_path_), "0\t02:00:00:00:00:0a\t3\t6\t-50\t94\t94\t1\tnet\t998\t100\t7\n");
}

TEST_F(Table, TemporaryFileThatCannotBeCreated) {
  std::string bad_tmp = dir_.file("missing/tmp");
  ap_tmp_list_path = bad_tmp.c_str();
  std::string dest = dir_.file("list");
  write_file(dest, "previous\n");
  StderrCapture cap;
  EXPECT_EQ(output_format_data(nullptr, dest.c_str()), 0);
  EXPECT_EQ(cap.take(), "Can not open file.: No such file or directory\n");
  EXPECT_EQ(read_file(dest), "previous\n");
}

// What others may leave under the fixed temporary name in world-writable
// /tmp. Whatever it is, the published list is a fresh regular file of ours
// with mode 0644 and the whole table, the call does not block, and nothing
// planted is written through or becomes the list.
enum class Plant { Fifo, OpenFile, EmptyDir, FullDir, LinkToVictim, DanglingLink };

class TablePlanted : public Table, public ::testing::WithParamInterface<Plant> {};

TEST_P(TablePlanted, PublishedListIsAFreshRegularFile) {
  std::string victim = dir_.file("victim");
  write_file(victim, "precious\n");
  int planted_fd = -1;
  switch (GetParam()) {
    case Plant::Fifo:
      ASSERT_EQ(mkfifo(tmp_path_.c_str(), 0666), 0);
      break;
    case Plant::OpenFile:
      // Its planter keeps it open to rewrite it later.
      planted_fd = open(tmp_path_.c_str(), O_RDWR | O_CREAT, 0666);
      ASSERT_GE(planted_fd, 0);
      ASSERT_EQ(fchmod(planted_fd, 0666), 0);
      ASSERT_EQ(write(planted_fd, "planted\n", 8), 8);
      break;
    case Plant::EmptyDir:
      ASSERT_EQ(mkdir(tmp_path_.c_str(), 0777), 0);
      break;
    case Plant::FullDir:
      ASSERT_EQ(mkdir(tmp_path_.c_str(), 0777), 0);
      write_file(tmp_path_ + "/inside", "x");
      break;
    case Plant::LinkToVictim:
      ASSERT_EQ(symlink(victim.c_str(), tmp_path_.c_str()), 0);
      break;
    case Plant::DanglingLink:
      ASSERT_EQ(symlink(dir_.file("created_by_a_write").c_str(), tmp_path_.c_str()), 0);
      break;
  }
  // As many entries as three radios may hear: more than a pipe holds.
  std::vector<rfscan_inf> recs;
  for (int i = 0; i < 3 * 712; i++) {
    char mac[18];
    snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i >> 8, i & 0xff);
    recs.push_back(make_record(mac, i % 3, 998));
  }
  merge(recs);
  std::string dest = dir_.file("list");
  mode_t old_mask = umask(022);
  EXPECT_EQ(output_format_data(rfscan_infs, dest.c_str()), 1);
  umask(old_mask);

  struct stat st;
  ASSERT_EQ(lstat(dest.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_nlink, 1u);
  std::string text = read_file(dest);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 * 712);
  EXPECT_EQ(text.substr(0, 50), "0\t02:00:00:00:00:00\t3\t6\t-50\t94\t94\t1\tnet\t998\t100\t7\n");
  EXPECT_EQ(read_file(victim), "precious\n");
  EXPECT_EQ(access(dir_.file("created_by_a_write").c_str(), F_OK), -1);
  if (planted_fd >= 0) {
    struct stat pst;
    ASSERT_EQ(fstat(planted_fd, &pst), 0);
    EXPECT_NE(pst.st_ino, st.st_ino);
    char buf[16] = {};
    EXPECT_EQ(pread(planted_fd, buf, sizeof buf - 1, 0), 8);
    EXPECT_STREQ(buf, "planted\n");
    close(planted_fd);
  }
  // Nothing is left behind beside the list: the fixed name was renamed
  // away, or (full directory) the unique name used instead of it. (readdir64:
  // 32-bit readdir fails on file systems with 64-bit directory offsets.)
  std::vector<std::string> names;
  if (DIR *d = opendir(dir_.path().c_str())) {
    while (struct dirent64 *e = readdir64(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"list", "victim"};
  if (GetParam() == Plant::FullDir) expected = {"list", "tmp_list", "victim"};
  EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(Plants, TablePlanted,
                         ::testing::Values(Plant::Fifo, Plant::OpenFile, Plant::EmptyDir,
                                           Plant::FullDir, Plant::LinkToVictim,
                                           Plant::DanglingLink));

TEST_F(Table, UniqueTemporaryIsRemovedWhenTheRenameFails) {
  // The fixed name is a directory nobody can clear; the list cannot be
  // published either: no unique temporary file is left to pile up.
  ASSERT_EQ(mkdir(tmp_path_.c_str(), 0777), 0);
  write_file(tmp_path_ + "/inside", "x");
  merge({make_record(A, 0, 998)});
  StderrCapture cap;
  EXPECT_EQ(output_format_data(rfscan_infs, dir_.file("no_such_dir/list").c_str()), 1);
  EXPECT_EQ(cap.take(), "Error: unable to rename the file.\n");
  DIR *d = opendir(dir_.path().c_str());
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (struct dirent64 *e = readdir64(d))
    if (e->d_name[0] != '.') entries++;
  closedir(d);
  EXPECT_EQ(entries, 1);  // the planted directory only
}

TEST_F(Table, FailedWriteIsNotPublished) {
  merge({make_record(A, 0, 998), make_record(B, 0, 998)});
  std::string dest = dir_.file("list");
  write_file(dest, "previous\n");
  // Files may not grow past 10 bytes for a moment: the list cannot be
  // written whole. Only the soft limit changes, so it can be restored.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {10, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The report goes to a pipe: a captured file would be limited too.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  fflush(stderr);
  int saved_err = dup(2);
  dup2(pipefd[1], 2);
  int rc = output_format_data(rfscan_infs, dest.c_str());
  fflush(stderr);
  dup2(saved_err, 2);
  close(saved_err);
  close(pipefd[1]);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  char buf[256] = {};
  ssize_t n = read(pipefd[0], buf, sizeof buf - 1);
  close(pipefd[0]);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
            "Can not write file.: File too large\n");
  EXPECT_EQ(read_file(dest), "previous\n");
}

}  // namespace
