// interfaceGetVapTR181StatsByName with the real statistics tool on the
// default model (simap-run, wavetally on PATH): the record's words are the
// figures of the VAP block that the tool itself prints for the same VAP.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "svccore.h"

namespace {

// The VAP block of "wavetally -v -i NAME": its heading and the first value
// of every label (the transmit per-AC lines come before the receive ones).
struct Block {
  std::string heading;
  std::map<std::string, std::string> values;
};

Block vapBlock(const std::string &name) {
  Block b;
  std::string cmd = "wavetally -v -i " + name;
  FILE *fp = popen(cmd.c_str(), "r");
  if (!fp) return b;
  char line[1024];
  bool first = true;
  while (fgets(line, sizeof line, fp)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    if (first) {
      b.heading = l;
      first = false;
      continue;
    }
    size_t eq = l.find(" = ");
    if (eq == std::string::npos) continue;
    std::string label = l.substr(0, eq);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    b.values.emplace(label, l.substr(eq + 3));
  }
  pclose(fp);
  return b;
}

// A printed figure as the record holds it: its first nine digits.
uint32_t figure(const Block &b, const char *label) {
  auto it = b.values.find(label);
  if (it == b.values.end()) {
    ADD_FAILURE() << "no line \"" << label << "\" in the VAP block";
    return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(strtoul(it->second.substr(0, 9).c_str(), nullptr, 10));
}

TEST(RealWavetally, WordsAreTheFiguresOfItsVapBlock) {
  if (!getenv("SIMAP_MODEL")) GTEST_SKIP() << "needs the namespace of simap-run";
  for (const char *name : {"ath0", "ath01", "ath1"}) {
    Block b = vapBlock(name);
    ASSERT_EQ(b.heading.rfind(std::string("VAP Level Stats: ") + name + " ", 0), 0u)
        << name << ": " << b.heading;
    uint32_t record[40];
    for (uint32_t &w : record) w = 0xA5A5A5A5u;
    ASSERT_EQ(interfaceGetVapTR181StatsByName(name, record), 0) << name;
    EXPECT_EQ(record[20], figure(b, "Rx Data Payload Bytes")) << name;
    EXPECT_EQ(record[22], record[20]) << name;
    EXPECT_EQ(record[21], figure(b, " Best effort")) << name;
    EXPECT_EQ(record[23], record[21]) << name;
    EXPECT_EQ(record[24], figure(b, "Rx Data Bytes")) << name;
    EXPECT_EQ(record[25], 0u) << name;
    EXPECT_EQ(record[26], figure(b, " Background")) << name;
    EXPECT_EQ(record[27], figure(b, " Video")) << name;
    EXPECT_EQ(record[28], 0u) << name;
    EXPECT_EQ(record[19], 0xA5A5A5A5u) << name;
    EXPECT_EQ(record[29], 0xA5A5A5A5u) << name;
  }
}

TEST(RealWavetally, DefaultModelFiguresOfAth0) {
  if (!getenv("SIMAP_MODEL")) GTEST_SKIP() << "needs the namespace of simap-run";
  // The model's receive byte counters of ath0 (offsets 792 and 1136 of the
  // VAP statistics reply) add up to 20345123.
  uint32_t record[40] = {0};
  ASSERT_EQ(interfaceGetVapTR181StatsByName("ath0", record), 0);
  EXPECT_EQ(record[24], 20345123u);
}

TEST(RealWavetally, VapNotFoundReadsAsZeros) {
  if (!getenv("SIMAP_MODEL")) GTEST_SKIP() << "needs the namespace of simap-run";
  // The tool prints nothing for a VAP it does not find.
  uint32_t record[40];
  for (uint32_t &w : record) w = 0xA5A5A5A5u;
  ASSERT_EQ(interfaceGetVapTR181StatsByName("ath9", record), 0);
  for (int i = 20; i <= 28; ++i) EXPECT_EQ(record[i], 0u) << "word " << i;
}

}  // namespace
