// Text splitting into slot tables and sorting of slot tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svccore.h"

namespace {

// A slot table filled with a marker byte, so that zeroing shows.
struct Table {
  Table(int count, int size) : count(count), size(size), bytes(count * size + 1, '\x7f') {}
  char *data() { return bytes.data(); }
  std::string slot(int i) const { return std::string(bytes.data() + i * size); }
  bool allZero() const {
    for (int i = 0; i < count * size; ++i)
      if (bytes[i] != 0) return false;
    return true;
  }
  int count, size;
  std::vector<char> bytes;
};

struct SplitCase {
  const char *text;
  int count, size;
  char token;
  int result;
  std::vector<std::string> slots;  // expected contents of every slot
};

TEST(SplitByToken, FieldsAndRefusals) {
  const SplitCase cases[] = {
      {"a:b", 2, 8, ':', 2, {"a", "b"}},
      {"a:b:c", 2, 8, ':', -1, {"a", "b"}},
      {"abc", 2, 8, ':', 1, {"abc", ""}},
      {"  eth0: 1 2 3", 2, 1024, ':', 2, {"  eth0", " 1 2 3"}},
      // count or more tokens are refused, also with nothing after the last
      {"a:", 1, 8, ':', -1, {"a"}},
      {"a:", 2, 8, ':', 2, {"a", ""}},
      {":", 2, 8, ':', 2, {"", ""}},
      {"", 2, 8, ':', 1, {"", ""}},
      // a field of size characters or more: -1, fields before it stay
      {"abcd:x", 2, 4, ':', -1, {"", ""}},
      {"abc:defg", 2, 4, ':', -1, {"abc", ""}},
      {"abc:def", 2, 4, ':', 2, {"abc", "def"}},
      {"x=1\n", 2, 8, '=', 2, {"x", "1\n"}},
      // a zero token never matches: the whole text is one field
      {"a:b", 2, 8, '\0', 1, {"a:b", ""}},
  };
  for (const auto &c : cases) {
    Table t(c.count, c.size);
    EXPECT_EQ(splitByToken(c.text, c.count, c.size, t.data(), c.token), c.result) << c.text;
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(t.slot(i), c.slots[i]) << c.text << " slot " << i;
    EXPECT_EQ(t.bytes.back(), '\x7f') << "wrote past the table for " << c.text;
  }
}

TEST(SplitByToken, FirstFieldTooLongLeavesTableZeroed) {
  Table t(2, 4);
  EXPECT_EQ(splitByToken("abcd", 2, 4, t.data(), ':'), -1);
  EXPECT_TRUE(t.allZero());
}

TEST(SplitByToken, BadShapeOrPointers) {
  Table t(2, 8);
  EXPECT_EQ(splitByToken("a", 0, 8, t.data(), ':'), -1);
  EXPECT_EQ(splitByToken("a", 2, 0, t.data(), ':'), -1);
  EXPECT_EQ(splitByToken("a", -1, 8, t.data(), ':'), -1);
  EXPECT_EQ(splitByToken("a", 2, 8, nullptr, ':'), -1);
  EXPECT_EQ(splitByToken(nullptr, 2, 8, t.data(), ':'), -1);
  EXPECT_TRUE(t.allZero());  // the table was still cleared
}

TEST(SplitLineByMultiSpace, WordsAndRefusals) {
  const SplitCase cases[] = {
      {"a  b\n", 4, 8, 0, 2, {"a", "b", "", ""}},
      {"a b c\n", 2, 8, 0, -1, {"a", "b"}},
      // the last word is stored only when a separator follows it
      {"a b", 4, 8, 0, 1, {"a", "", "", ""}},
      {"a b\n", 2, 8, 0, 2, {"a", "b"}},
      {"a b ", 2, 8, 0, 2, {"a", "b"}},
      // anything but one final separator after the count-th word
      {"a b  ", 2, 8, 0, -1, {"a", "b"}},
      {"a b \n", 2, 8, 0, -1, {"a", "b"}},
      {"   ", 2, 8, 0, 0, {"", ""}},
      {"  x  y\n", 3, 8, 0, 2, {"x", "y", ""}},
      // a tab is not a separator
      {"a\tb c\n", 3, 8, 0, 2, {"a\tb", "c", ""}},
      {"# comment\n", 4, 16, 0, -1, {"", "", "", ""}},
      {"a b#c\n", 4, 8, 0, -1, {"a", "", "", ""}},
      // a word of size characters or more
      {"abcd efg\n", 2, 4, 0, -1, {"", ""}},
      {"abc defg\n", 2, 4, 0, -1, {"abc", ""}},
      {"", 2, 8, 0, -1, {"", ""}},
  };
  for (const auto &c : cases) {
    Table t(c.count, c.size);
    EXPECT_EQ(splitLineByMultiSpace(c.text, c.count, c.size, t.data()), c.result) << c.text;
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(t.slot(i), c.slots[i]) << c.text << " slot " << i;
    EXPECT_EQ(t.bytes.back(), '\x7f') << "wrote past the table for " << c.text;
  }
  Table t(2, 8);
  EXPECT_EQ(splitLineByMultiSpace("a\n", 0, 8, t.data()), -1);
  EXPECT_EQ(splitLineByMultiSpace(nullptr, 2, 8, t.data()), -1);
  EXPECT_EQ(splitLineByMultiSpace("a\n", 2, 8, nullptr), -1);
}

std::vector<std::string> sorted(std::vector<std::string> in, int size) {
  Table t(static_cast<int>(in.size()), size);
  memset(t.data(), 0, in.size() * size);
  for (size_t i = 0; i < in.size(); ++i) memcpy(t.data() + i * size, in[i].data(), in[i].size());
  splitSort(t.count, size, t.data());
  std::vector<std::string> out;
  for (int i = 0; i < t.count; ++i) out.push_back(t.slot(i));
  EXPECT_EQ(t.bytes.back(), '\x7f');
  return out;
}

TEST(SplitSort, DescendingByteOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(sorted({"b", "c", "a"}, 4), (V{"c", "b", "a"}));
  EXPECT_EQ(sorted({"ab", "b", "abc", "", "b"}, 4), (V{"b", "b", "abc", "ab", ""}));
  // bytes compare as unsigned: 0xE9 sorts above every ASCII letter
  EXPECT_EQ(sorted({"z", "\xe9", "a"}, 4), (V{"\xe9", "z", "a"}));
  EXPECT_EQ(sorted({"only"}, 8), (V{"only"}));
}

TEST(SplitSort, BadShapeChangesNothing) {
  char table[] = "a\0\0b\0\0";
  splitSort(0, 3, table);
  splitSort(2, 0, table);
  splitSort(2, -3, table);
  splitSort(2, 3, nullptr);
  EXPECT_EQ(std::string(table), "a");
  EXPECT_EQ(std::string(table + 3), "b");
}

}  // namespace
