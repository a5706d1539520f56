// The walk of a station-list reply: whole entries of 312 bytes or more are
// kept, a short entry or short remainder ends the walk, a length that runs
// past the reply ends it after that entry.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "wavetally.h"

namespace {

// An entry of len bytes whose length field says claimed, with MAC ..:id.
void add_entry(std::vector<uint8_t> &buf, size_t len, uint16_t claimed, uint8_t id) {
  size_t at = buf.size();
  buf.resize(at + len, 0);
  memcpy(&buf[at], &claimed, 2);
  const uint8_t mac[6] = {0x0a, 0, 0, 0, 0, id};
  if (len >= 39) memcpy(&buf[at + 33], mac, 6);
  if (len > 311) buf[at + 311] = id;  // last byte of the kept copy
}

struct Walked {
  std::vector<uint8_t> ids;
  bool links_ok = true;
};

Walked walk(const std::vector<uint8_t> &buf, size_t size) {
  vaplevel_stats vap = {};
  EXPECT_EQ(wt_sta_list_walk(&vap, buf.data(), size), 0);
  Walked w;
  nodelevel_stats *prev = nullptr;
  for (nodelevel_stats *s = vap.stations; s; s = s->next) {
    w.ids.push_back(s->macaddr[5]);
    w.links_ok = w.links_ok && s->prev == prev && s->vap == &vap && s->info[311] == s->macaddr[5];
    prev = s;
  }
  for (nodelevel_stats *s = vap.stations; s;) {
    nodelevel_stats *next = s->next;
    free(s);
    s = next;
  }
  return w;
}

TEST(StationWalk, EntriesOfTheirLengthFollowEachOther) {
  std::vector<uint8_t> buf;
  add_entry(buf, 312, 312, 1);
  add_entry(buf, 400, 400, 2);  // a longer entry: 312 bytes kept, 400 skipped
  add_entry(buf, 312, 312, 3);
  Walked w = walk(buf, buf.size());
  EXPECT_EQ(w.ids, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(w.links_ok);
}

TEST(StationWalk, ShortEntryOrRemainderEndsTheWalk) {
  const struct {
    std::vector<std::pair<size_t, uint16_t>> entries;  // real length, length field
    size_t size_delta;                                 // subtracted from the buffer size
    std::vector<uint8_t> want;
  } cases[] = {
      {{{312, 312}, {312, 311}, {312, 312}}, 0, {1}},  // length field below 312
      {{{312, 312}, {312, 0}}, 0, {1}},                // zero length would loop
      {{{312, 312}, {312, 312}}, 1, {1}},              // 311 bytes left
      {{{100, 100}}, 0, {}},                           // only a short entry
      {{}, 0, {}},                                     // no stations, size 0
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> buf;
    uint8_t id = 1;
    for (auto [len, claimed] : c.entries) add_entry(buf, len, claimed, id++);
    size_t size = buf.size() - c.size_delta;
    if (buf.empty()) buf.resize(4);
    EXPECT_EQ(walk(buf, size).ids, c.want) << c.entries.size() << " entries";
  }
}

TEST(StationWalk, LengthRunningPastTheReplyEndsTheWalkInsideIt) {
  std::vector<uint8_t> buf;
  add_entry(buf, 312, 312, 1);
  add_entry(buf, 312, 5000, 2);  // claims more than is left
  // Under the sanitizers a read past the reply would be reported.
  Walked w = walk(buf, buf.size());
  EXPECT_EQ(w.ids, (std::vector<uint8_t>{1, 2}));
  std::vector<uint8_t> odd;
  add_entry(odd, 312, 65535, 1);
  EXPECT_EQ(walk(odd, odd.size()).ids, (std::vector<uint8_t>{1}));
}

}  // namespace
