// Station tables: lookups, eviction at 200, allocation failure, and the MAC
// index kept in step with the ordered list.
#include <cstring>
#include <map>
#include <random>

#include "cp_test_util.h"

namespace cptest {
namespace {

class CpTable : public CpTest {
 protected:
  // Station n of vap, found (so last_seen = t) with the clock at t.
  static cp_sta *SeenAt(int vap, uint32_t n, uint32_t t) {
    cp_uspace_clock_set(t);
    cp_sta *s = vemo_cp_sta_find_mac(Vap(vap), MacN(n).b);
    EXPECT_NE(nullptr, s) << n;
    return s;
  }
  static void SetAuth(int vap, uint32_t n, uint32_t auth) {
    cp_sta *s = Find(vap, MacN(n));
    ASSERT_NE(nullptr, s) << n;
    vemo_cp_sta_set_auth(Vap(vap), s, auth);
  }
};

TEST_F(CpTable, FindMacHitSetsLastSeen) {
  cp_vap *v = Vap(0);
  cp_sta *a = vemo_cp_sta_add(v, MacN(1).b);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0u, a->last_seen);  // a new entry is all zero but its MAC
  EXPECT_EQ(0u, a->auth);
  cp_uspace_clock_set(kNow + 5);
  EXPECT_EQ(a, vemo_cp_sta_find_mac(v, MacN(1).b));
  EXPECT_EQ(kNow + 5, a->last_seen);
  EXPECT_EQ(nullptr, vemo_cp_sta_find_mac(v, MacN(2).b));
  EXPECT_EQ(nullptr, vemo_cp_sta_find_mac(Vap(1), MacN(1).b));  // tables are per VAP
}

TEST_F(CpTable, FindIpFirstInListOrderAndZeroFindsNothing) {
  cp_vap *v = Vap(2);
  cp_sta *older = vemo_cp_sta_add(v, MacN(1).b);
  cp_sta *newer = vemo_cp_sta_add(v, MacN(2).b);
  cp_sta *other = vemo_cp_sta_add(v, MacN(3).b);
  older->ip = newer->ip = Ip(192, 168, 1, 9);
  // Newest first: the later-added of the two is found.
  EXPECT_EQ(newer, vemo_cp_sta_find_ip(v, Ip(192, 168, 1, 9)));
  EXPECT_EQ(kNow, newer->last_seen);
  EXPECT_EQ(0u, older->last_seen);
  EXPECT_EQ(nullptr, vemo_cp_sta_find_ip(v, 0));  // other->ip is 0
  EXPECT_EQ(0u, other->last_seen);
  EXPECT_EQ(nullptr, vemo_cp_sta_find_ip(v, Ip(192, 168, 1, 10)));
}

TEST_F(CpTable, EvictsSmallestLastSeenAt200) {
  cp_vap *v = Vap(0);
  for (uint32_t i = 0; i < 200; i++) {
    ASSERT_NE(nullptr, vemo_cp_sta_add(v, MacN(i).b));
    SeenAt(0, i, 5000 + i);
  }
  SeenAt(0, 120, 10);  // the oldest by time (the clock went back), mid-list
  EXPECT_EQ(200, v->sta_count);
  ASSERT_NE(nullptr, vemo_cp_sta_add(v, MacN(1000).b));
  EXPECT_EQ(200, v->sta_count);
  EXPECT_EQ(nullptr, Find(0, MacN(120)));
  EXPECT_EQ(nullptr, vemo_cp_sta_find_mac(v, MacN(120).b));  // gone from the index too
  EXPECT_NE(nullptr, vemo_cp_sta_find_mac(v, MacN(1000).b));
  EXPECT_NE(nullptr, Find(0, MacN(0)));
}

TEST_F(CpTable, EvictionTieTakesTheOldestEntry) {
  cp_vap *v = Vap(0);
  // Found in reverse order of addition, all in the same second.
  for (uint32_t i = 0; i < 200; i++) ASSERT_NE(nullptr, vemo_cp_sta_add(v, MacN(i).b));
  for (uint32_t i = 200; i-- > 0;) SeenAt(0, i, 7);
  SeenAt(0, 0, 8);  // the first added is newer by time
  // Ties among 1..199: MacN(1) is furthest down the list of those.
  ASSERT_NE(nullptr, vemo_cp_sta_add(v, MacN(500).b));
  EXPECT_EQ(nullptr, Find(0, MacN(1)));
  EXPECT_NE(nullptr, Find(0, MacN(0)));
  EXPECT_NE(nullptr, Find(0, MacN(2)));
}

TEST_F(CpTable, EvictionSparesAuthorisedStationsWhileOthersRemain) {
  cp_vap *v = Vap(0);
  for (uint32_t i = 0; i < 200; i++) {
    ASSERT_NE(nullptr, vemo_cp_sta_add(v, MacN(i).b));
    SetAuth(0, i, i % 4 != 0 ? 1 : 0);  // 50 not authorised: 0, 4, 8, ...
    SeenAt(0, i, 5000 + i);
  }
  SeenAt(0, 1, 10);   // authorised and oldest of all
  SeenAt(0, 12, 20);  // as old as the next, but newer in the list
  SeenAt(0, 8, 20);   // the oldest of the others
  SetAuth(0, 6, 2);   // only 1 counts as authorised
  SeenAt(0, 6, 15);
  ASSERT_NE(nullptr, vemo_cp_sta_add(v, MacN(1000).b));
  EXPECT_EQ(nullptr, Find(0, MacN(6)));
  SeenAt(0, 1000, 9000);  // a new entry would otherwise be the oldest
  ASSERT_NE(nullptr, vemo_cp_sta_add(v, MacN(1001).b));
  EXPECT_EQ(nullptr, Find(0, MacN(8)));  // tie: the one furthest down goes
  EXPECT_NE(nullptr, Find(0, MacN(12)));
  EXPECT_NE(nullptr, Find(0, MacN(1)));
  EXPECT_EQ(200, v->sta_count);
}

TEST_F(CpTable, EvictionAmongAuthorisedStationsOnlyWhenAllAre) {
  cp_vap *v = Vap(0);
  for (uint32_t i = 0; i < 200; i++) {
    ASSERT_NE(nullptr, vemo_cp_sta_add(v, MacN(i).b));
    SetAuth(0, i, 1);
    SeenAt(0, i, 5000 + i);
  }
  SeenAt(0, 150, 10);
  ASSERT_NE(nullptr, vemo_cp_sta_add(v, MacN(1000).b));
  EXPECT_EQ(nullptr, Find(0, MacN(150)));
  EXPECT_EQ(200, v->sta_count);
}

// Logged-in stations outlive a flood of frames from made-up addresses.
TEST_F(CpTable, FloodOfNewAddressesKeepsEveryAuthorisedStation) {
  for (uint32_t i = 0; i < 150; i++) ASSERT_EQ(0, Control(0, STA_AUTH, MacN(i)));
  for (uint32_t i = 0; i < 400; i++) {
    cp_uspace_clock_set(kNow + i);  // each newer than the authorised ones
    FrameDesc arp = FromSta(6, 1, 2);
    arp.ethertype = 0x0806;
    arp.src = MacN(100000 + i);
    Frame f(arp);
    ASSERT_EQ(0, Rx(f));
  }
  EXPECT_EQ(200, Vap(0)->sta_count);
  for (uint32_t i = 0; i < 150; i++) {
    cp_sta *s = Find(0, MacN(i));
    ASSERT_NE(nullptr, s) << i;
    EXPECT_EQ(1u, s->auth);
  }
  EXPECT_NE(nullptr, Find(0, MacN(100000 + 399)));
  EXPECT_EQ(nullptr, Find(0, MacN(100000 + 349)));
}

// A table full of authorised stations has no room for a frame's station:
// the frame is dropped with the hook's message (rate-limited, without the
// allocation message), nobody is logged out, and nothing is allocated. The
// portal's own STA_AUTH still takes the place of the least recently seen.
TEST_F(CpTable, FramesNeverEvictAuthorisedStations) {
  for (uint32_t i = 0; i < 200; i++) ASSERT_EQ(0, Control(0, STA_AUTH, MacN(i)));
  cp_uspace_log_clear();
  long live = cp_uspace_alloc_live();
  FrameDesc arp = FromSta(6, 1, 2);
  arp.ethertype = 0x0806;
  for (uint32_t i = 0; i < 20; i++) {
    arp.src = MacN(5000 + i);
    Frame f(arp);
    const std::vector<uint8_t> before = f.bytes;
    ASSERT_EQ(1, Rx(f)) << i;
    ASSERT_EQ(before, f.bytes);
  }
  EXPECT_EQ(live, cp_uspace_alloc_live());
  ASSERT_EQ(CP_FRAME_LOG_BURST, cp_uspace_log_count());
  for (int i = 0; i < CP_FRAME_LOG_BURST; i++) {
    char line[80];
    EXPECT_EQ(3, cp_uspace_log_get(i, line, sizeof(line)));
    EXPECT_STREQ("Failed to create new sta in vemo_cp module.\n", line);
  }
  EXPECT_EQ(200, Vap(0)->sta_count);
  for (uint32_t i = 0; i < 200; i++) {
    cp_sta *s = Find(0, MacN(i));
    ASSERT_NE(nullptr, s) << i;
    EXPECT_EQ(1u, s->auth);
  }
  // One station logged out by the portal makes room for one frame.
  ASSERT_EQ(0, Control(0, STA_DEAUTH, MacN(7)));
  arp.src = MacN(6000);
  Frame f(arp);
  EXPECT_EQ(0, Rx(f));
  EXPECT_EQ(nullptr, Find(0, MacN(7)));
  ASSERT_NE(nullptr, Find(0, MacN(6000)));
  ASSERT_EQ(0, Control(0, STA_AUTH, MacN(6000)));
  arp.src = MacN(6001);
  Frame next(arp);
  EXPECT_EQ(1, Rx(next));
  EXPECT_NE(nullptr, Find(0, MacN(6000)));
  // STA_AUTH of a new station: the least recently seen authorised one goes
  // (none of the first 200 was seen since it was added; 0 is the oldest).
  ASSERT_EQ(0, Control(0, STA_AUTH, MacN(7000)));
  EXPECT_EQ(nullptr, Find(0, MacN(0)));
  EXPECT_NE(nullptr, Find(0, MacN(1)));
  ASSERT_NE(nullptr, Find(0, MacN(7000)));
  EXPECT_EQ(200, Vap(0)->sta_count);
}

TEST_F(CpTable, AllocationFailureLogsAndEvictsNobody) {
  cp_vap *v = Vap(0);
  for (uint32_t i = 0; i < 200; i++) vemo_cp_sta_add(v, MacN(i).b);
  cp_uspace_fail_alloc(0, 1);
  EXPECT_EQ(nullptr, vemo_cp_sta_add(v, MacN(999).b));
  EXPECT_TRUE(cp_uspace_log_contains("Failed to alloc new memory for sta entry.\n"));
  EXPECT_EQ(200, v->sta_count);
  for (uint32_t i = 0; i < 200; i++) ASSERT_NE(nullptr, Find(0, MacN(i))) << i;
}

TEST_F(CpTable, DelAllFreesEverything) {
  cp_vap *v = Vap(23);
  for (uint32_t i = 0; i < 50; i++) vemo_cp_sta_add(v, MacN(i).b);
  long live = cp_uspace_alloc_live();
  vemo_cp_sta_del_all(v);
  EXPECT_EQ(0, v->sta_count);
  EXPECT_EQ(live - 50, cp_uspace_alloc_live());
  EXPECT_EQ(nullptr, vemo_cp_sta_find_mac(v, MacN(3).b));
  EXPECT_EQ(v->sta_list.next, &v->sta_list);
  ASSERT_NE(nullptr, vemo_cp_sta_add(v, MacN(3).b));
  EXPECT_EQ(1, v->sta_count);
}

// Random adds, finds and clears against a model of the ordered list: the
// index must always find exactly the stations the list holds.
TEST_F(CpTable, IndexAgreesWithListUnderRandomOperations) {
  cp_vap *v = Vap(5);
  std::mt19937 rng(42);
  std::map<uint32_t, uint32_t> model;  // mac number -> last_seen
  uint32_t clock = kNow;
  for (int step = 0; step < 6000; step++) {
    uint32_t n = rng() % 400;  // more MACs than places: evictions happen
    int op = static_cast<int>(rng() % 10);
    cp_uspace_clock_set(++clock);
    if (op == 0 && step % 1000 == 999) {
      vemo_cp_sta_del_all(v);
      model.clear();
    } else if (op < 4) {
      cp_sta *s = vemo_cp_sta_find_mac(v, MacN(n).b);
      ASSERT_EQ(model.count(n) != 0, s != nullptr) << "step " << step;
      if (s) model[n] = clock;
    } else if (!model.count(n)) {
      if (model.size() >= 200) {
        // Smallest last_seen goes; times here are unique.
        auto victim = model.begin();
        for (auto it = model.begin(); it != model.end(); ++it)
          if (it->second < victim->second) victim = it;
        model.erase(victim);
      }
      ASSERT_NE(nullptr, vemo_cp_sta_add(v, MacN(n).b));
      model[n] = clock;  // give it a time so ties never arise
      vemo_cp_sta_find_mac(v, MacN(n).b);
    }
    ASSERT_EQ(model.size(), v->sta_count);
  }
  for (uint32_t n = 0; n < 400; n++)
    EXPECT_EQ(model.count(n) != 0, Find(5, MacN(n)) != nullptr) << n;
}

// Eviction against the rule applied by a full scan of the station list:
// the smallest last_seen among the stations that are not authorised (for a
// frame: only those; for a control request: of all when every one is
// authorised), on equal times the one furthest down the list. The clock
// steps back and forth over a few seconds so that ties are common, and
// stations are found by MAC and by address and change class.
TEST_F(CpTable, EvictionAgreesWithAFullScan) {
  struct Model {
    uint32_t n, last_seen, auth, ip;
  };
  cp_vap *v = Vap(3);
  std::mt19937 rng(7);
  std::vector<Model> model;  // newest first, as the station list
  uint32_t clock = kNow;
  auto find = [&](uint32_t n) {
    for (size_t i = 0; i < model.size(); i++)
      if (model[i].n == n) return static_cast<int>(i);
    return -1;
  };
  auto victim = [&](bool any) {
    int best = -1;
    for (int pass = 0; pass < 2 && best < 0; pass++) {
      if (pass == 1 && !any) break;
      for (size_t i = 0; i < model.size(); i++) {
        if (pass == 0 && model[i].auth == 1) continue;
        if (best < 0 || model[i].last_seen <= model[best].last_seen) best = static_cast<int>(i);
      }
    }
    return best;
  };
  for (int step = 0; step < 30000; step++) {
    int op = static_cast<int>(rng() % 16);
    uint32_t n = rng() % 230;
    // Mostly the same second; now and then forward, sometimes back.
    if (rng() % 24 == 0) clock += static_cast<uint32_t>(static_cast<int>(rng() % 5) - 1);
    cp_uspace_clock_set(clock);
    int at = find(n);
    if (op < 3 && at < 0) {  // a frame's station, or a control request's
      bool frame = op < 2;
      if (model.size() >= 200) {
        int out = victim(!frame);
        if (out < 0) {
          ASSERT_EQ(nullptr, vemo_cp_sta_add_for_frame(v, MacN(n).b)) << step;
          continue;
        }
        model.erase(model.begin() + out);
      }
      cp_sta *s = frame ? vemo_cp_sta_add_for_frame(v, MacN(n).b) : vemo_cp_sta_add(v, MacN(n).b);
      ASSERT_NE(nullptr, s) << step;
      s->ip = rng() % 40;
      model.insert(model.begin(), Model{n, 0, 0, s->ip});
      if (rng() % 4 != 0) {  // mostly seen again soon, so that seen ones go too
        ASSERT_EQ(s, vemo_cp_sta_find_mac(v, MacN(n).b));
        model[0].last_seen = clock;
      }
    } else if (op < 10) {
      cp_sta *s = vemo_cp_sta_find_mac(v, MacN(n).b);
      ASSERT_EQ(at >= 0, s != nullptr) << step;
      if (at >= 0) model[at].last_seen = clock;
    } else if (op < 12) {
      uint32_t ip = rng() % 40;
      cp_sta *s = vemo_cp_sta_find_ip(v, ip);
      int first = -1;
      for (size_t i = 0; i < model.size() && first < 0; i++)
        if (model[i].ip == ip && ip != 0) first = static_cast<int>(i);
      ASSERT_EQ(first >= 0, s != nullptr) << step;
      if (first >= 0) {
        ASSERT_EQ(0, std::memcmp(s->mac, MacN(model[first].n).b, 6)) << step;
        model[first].last_seen = clock;
      }
    } else if (op < 15 && at >= 0) {
      uint32_t auth = rng() % 5 == 0 ? 2 : rng() % 2;
      vemo_cp_sta_set_auth(v, Find(3, MacN(n)), auth);
      model[at].auth = auth;
    } else if (op == 15 && step % 5000 == 4999) {
      vemo_cp_sta_del_all(v);
      model.clear();
    }
    ASSERT_EQ(model.size(), v->sta_count) << step;
  }
  size_t i = 0;
  for (cp_link *l = v->sta_list.next; l != &v->sta_list; l = l->next, i++) {
    ASSERT_LT(i, model.size());
    cp_sta *s = reinterpret_cast<cp_sta *>(reinterpret_cast<char *>(l) - offsetof(cp_sta, link));
    EXPECT_EQ(0, std::memcmp(s->mac, MacN(model[i].n).b, 6)) << i;
    EXPECT_EQ(model[i].last_seen, s->last_seen) << i;
  }
}

}  // namespace
}  // namespace cptest
