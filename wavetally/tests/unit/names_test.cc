// The radio and VAP name rules and the growable name list.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "wavetally.h"

namespace {

TEST(RadioName, WifiAndADigitThenOnlyDigits) {
  const struct {
    const char *name;
    int valid;
  } cases[] = {
      {"wifi0", 1},  {"wifi12", 1}, {"wifi0123456789", 1},  {"wifi", 0},   {"wifix", 0},
      {"wifi0a", 0}, {"ath0", 0},   {"Wifi0", 0},           {"wif0", 0},   {"wifi1.2", 0},
      {"", 0},       {"wifi9", 1},  {"wifi00000000000", 1}, {"wifi-1", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(is_radio_ifname_valid(c.name), c.valid) << c.name;
}

TEST(RadioName, TheTestEndsAtTheSixteenthCharacter) {
  // A name buffer of 16 digits without NUL after "wifi": the rule stops at
  // the sixteenth character.
  char buf[20] = "wifi00000000000000";
  EXPECT_EQ(is_radio_ifname_valid(buf), 1);
}

TEST(VapName, PathsThatDoNotFitAreRefused) {
  std::string longname(90, 'a');
  Captured r = capture([&] { return is_vap_ifname_valid(longname.c_str()); });
  EXPECT_EQ(r.result, -1);
  EXPECT_NE(r.err.find("is_vap_ifname_valid(): "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" Error creating pathname \n"), std::string::npos) << r.err;
  EXPECT_EQ(is_vap_ifname_valid("no-such-interface"), 0);
}

// A directory below /tmp holding a FIFO named "parent", reached as a VAP
// name through "../../..".
struct FifoParent {
  FifoParent() {
    if (!mkdtemp(dir)) return;
    fifo = std::string(dir) + "/parent";
    if (mkfifo(fifo.c_str(), 0600) != 0) fifo.clear();
    name = std::string("../../..") + dir;
  }
  ~FifoParent() {
    unlink(fifo.c_str());
    rmdir(dir);
  }
  char dir[24] = "/tmp/wt_fifo_XXXXXX";
  std::string fifo, name;
};

TEST(VapName, AParentThatIsAFifoIsOpenedWithoutWaiting) {
  // A name may lead out of /sys/class/net; a FIFO there with no writer must
  // not hold the program. The alarm ends the test if the open waits.
  FifoParent p;
  ASSERT_FALSE(p.fifo.empty());
  alarm(5);
  int valid = is_vap_ifname_valid(p.name.c_str());
  alarm(0);
  EXPECT_EQ(valid, 1);
}

TEST(ParentTest, AFifoAsParentFileIsReadWithoutWaiting) {
  // The radio's address differs beyond the first byte, so the parent file
  // decides. A FIFO nobody writes to, with or without a writer holding it
  // open, names no radio and must not hold the program: the alarm ends the
  // test if the open or the read waits.
  FifoParent p;
  ASSERT_FALSE(p.fifo.empty());
  radiolevel_stats radio = {};
  strcpy(radio.name, "wifi0");
  const uint8_t radio_mac[WT_MAC_LEN] = {0x02, 0, 0, 0, 0, 0x01};
  const uint8_t vap_mac[WT_MAC_LEN] = {0x06, 0, 0, 0, 0, 0x02};
  memcpy(radio.macaddr, radio_mac, sizeof radio_mac);
  alarm(5);
  EXPECT_EQ(is_vap_radiochild(p.name.c_str(), vap_mac, &radio), 0) << "no writer";
  alarm(0);
  int writer = open(p.fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  alarm(5);
  EXPECT_EQ(is_vap_radiochild(p.name.c_str(), vap_mac, &radio), 0) << "silent writer";
  alarm(0);
  // What a writer has put there is still read.
  ASSERT_EQ(write(writer, "wifi0\n", 6), 6);
  alarm(5);
  EXPECT_EQ(is_vap_radiochild(p.name.c_str(), vap_mac, &radio), 1) << "writer with a line";
  alarm(0);
  close(writer);
}

TEST(NameList, FullListRefusesUntilExtended) {
  sys_ifnames ifs = {};
  ASSERT_EQ(sys_ifnames_init(&ifs, 4), 0);
  EXPECT_EQ(ifs.capacity, 4);
  EXPECT_EQ(ifs.count, 0);
  for (const char *n : {"wifi0", "wifi1", "wifi2", "wifi3"}) EXPECT_EQ(sys_ifnames_add(&ifs, n), 0);
  EXPECT_EQ(sys_ifnames_add(&ifs, "wifi4"), -12);
  EXPECT_EQ(ifs.count, 4);
  ASSERT_EQ(sys_ifnames_extend(&ifs, 10), 0);
  EXPECT_EQ(ifs.capacity, 14);
  EXPECT_EQ(sys_ifnames_add(&ifs, "wifi4"), 0);
  EXPECT_STREQ(ifs.names[0], "wifi0");
  EXPECT_STREQ(ifs.names[4], "wifi4");
  EXPECT_EQ(ifs.count, 5);
  sys_ifnames_deinit(&ifs);
  EXPECT_EQ(ifs.names, nullptr);
  EXPECT_EQ(ifs.capacity, 0);
  EXPECT_EQ(ifs.count, 0);
  sys_ifnames_deinit(&ifs);  // a freed list is left alone
}

TEST(NameList, SixtyFirstNameGrowsTheListToSeventy) {
  sys_ifnames ifs = {};
  ASSERT_EQ(sys_ifnames_init(&ifs, 60), 0);
  for (int i = 0; i < 60; i++)
    ASSERT_EQ(sys_ifnames_add(&ifs, ("ath" + std::to_string(i)).c_str()), 0);
  EXPECT_EQ(sys_ifnames_add(&ifs, "ath60"), -12);
  ASSERT_EQ(sys_ifnames_extend(&ifs, 10), 0);
  EXPECT_EQ(sys_ifnames_add(&ifs, "ath60"), 0);
  EXPECT_EQ(ifs.capacity, 70);
  EXPECT_STREQ(ifs.names[60], "ath60");
  sys_ifnames_deinit(&ifs);
}

TEST(NameList, NameOfSixteenCharactersIsRefusedWithMessage) {
  sys_ifnames ifs = {};
  ASSERT_EQ(sys_ifnames_init(&ifs, 2), 0);
  Captured r = capture([&] { return sys_ifnames_add(&ifs, "abcdefghijklmnop"); });
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(ifs.count, 0);
  EXPECT_NE(r.err.find("wavetally: Error - sys_ifnames_add(): "), std::string::npos) << r.err;
  EXPECT_EQ(sys_ifnames_add(&ifs, "abcdefghijklmno"), 0);
  sys_ifnames_deinit(&ifs);
}

}  // namespace
