// Command words and the three text conversions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "svccore.h"

namespace {

// Owns a text returned by a Dup function.
struct Dup {
  explicit Dup(char *p) : p(p) {}
  ~Dup() { free(p); }
  std::string str(size_t n) const { return std::string(p, n); }
  char *p;
};

TEST(CmdWord, IsWordLenDigits) {
  EXPECT_EQ(cmdIsWord(nullptr), 0);
  EXPECT_EQ(cmdIsWord("a"), 1);
  EXPECT_EQ(cmdIsWord(" a"), 0);
  EXPECT_EQ(cmdIsWord("\x7f"), 0);
  EXPECT_EQ(cmdIsWord("\xc3"), 0);
  EXPECT_EQ(cmdIsWord("!"), 1);
  EXPECT_EQ(cmdIsWord("~"), 1);
  struct {
    const char *text;
    int len, digits;
  } cases[] = {{"123 x", 3, 1}, {"12a", 3, 0}, {" 12", 0, 0},   {"", 0, 0},
               {"ab\tc", 2, 0}, {"9", 1, 1},   {"0\r\n", 1, 1}, {"a\xff", 1, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(cmdWordLen(c.text), c.len) << c.text;
    EXPECT_EQ(cmdWordDigits(c.text), c.digits) << c.text;
  }
  EXPECT_EQ(cmdWordDigits(nullptr), 0);
}

TEST(CmdWord, Eq) {
  struct {
    const char *pos, *word;
    int eq;
  } cases[] = {{"help me", "help", 1}, {"helpme", "help", 0}, {"help", "helpme", 0},
               {"Help", "help", 0},    {" help", "help", 0},  {"", "", 0},
               {"x", " x", 0},         {"a\tb", "a b", 1},    {"q\r\n", "q", 1}};
  for (const auto &c : cases) EXPECT_EQ(cmdWordEq(c.pos, c.word), c.eq) << c.pos << "|" << c.word;
  EXPECT_EQ(cmdWordEq(nullptr, "a"), 0);
  EXPECT_EQ(cmdWordEq("a", nullptr), 0);
}

TEST(CmdWord, FirstNextNth) {
  const char *t = "  a b  c";
  EXPECT_EQ(cmdWordFirst(t), t + 2);
  EXPECT_EQ(cmdWordNext(t + 2), t + 4);
  EXPECT_EQ(cmdWordNext(t + 4), t + 7);
  EXPECT_EQ(cmdWordNext(t + 7), t + 8);
  EXPECT_EQ(cmdWordNext(t + 8), t + 8);
  EXPECT_EQ(cmdWordNth(t, 0), t + 2);
  EXPECT_EQ(cmdWordNth(t, -3), t + 2);
  EXPECT_EQ(cmdWordNth(t, 2), t + 7);
  EXPECT_EQ(cmdWordNth(t, 5), t + 8);
  EXPECT_EQ(cmdWordFirst(nullptr), nullptr);
  EXPECT_EQ(cmdWordNext(nullptr), nullptr);
  ASSERT_NE(cmdWordNth(nullptr, 1), nullptr);
  EXPECT_STREQ(cmdWordNth(nullptr, 1), "");
  const char *blank = " \t\r\n";
  EXPECT_EQ(cmdWordFirst(blank), blank + 4);
}

TEST(CmdWord, CopyVariants) {
  struct {
    const char *pos;
    int size;
    const char *out;
    int rc;
  } cases[] = {{"hello", 3, "he", 1},     {"hello", 6, "hello", 0}, {"hello", 5, "hell", 1},
               {"hi there", 10, "hi", 0}, {" x", 4, "", 0},         {"ab", 1, "", 1}};
  for (const auto &c : cases) {
    char a[16], b[16];
    EXPECT_EQ(cmdGetCurrArgNullTerm(c.pos, a, c.size), c.rc) << c.pos << c.size;
    EXPECT_STREQ(a, c.out);
    EXPECT_EQ(cmdWordCopy(b, c.pos, c.size), c.rc);
    EXPECT_STREQ(b, c.out);
  }
  char keep[4] = "zz";
  EXPECT_EQ(cmdWordCopy(keep, "abc", 0), 1);
  EXPECT_STREQ(keep, "zz");
  EXPECT_EQ(cmdGetCurrArgNullTerm(nullptr, keep, 4), 1);
  EXPECT_STREQ(keep, "zz");
  EXPECT_EQ(cmdWordCopy(keep, nullptr, 4), 0);
  EXPECT_STREQ(keep, "");
}

TEST(CmdWord, WordDupAndLineDup) {
  Dup w(cmdWordDup("abc def"));
  EXPECT_STREQ(w.p, "abc");
  Dup e(cmdWordDup(" x"));
  EXPECT_STREQ(e.p, "");
  struct {
    const char *pos, *out;
  } cases[] = {{"  ab  \nmore", "  ab"}, {"x y \t\r", "x y"}, {"\nabc", ""}, {"", ""},
               {"a\x01", "a"},           {"tail", "tail"}};
  for (const auto &c : cases) {
    Dup d(cmdLineDup(c.pos));
    EXPECT_STREQ(d.p, c.out) << c.pos;
  }
  Dup n(cmdLineDup(nullptr));
  EXPECT_STREQ(n.p, "");
}

TEST(CmdWord, Beacons) {
  EXPECT_EQ(isWordEnd(',', ','), 1);
  EXPECT_EQ(isWordEnd('\0', ','), 1);
  EXPECT_EQ(isWordEnd('\n', ','), 1);
  EXPECT_EQ(isWordEnd(' ', ','), 0);
  EXPECT_EQ(isWordEnd(static_cast<unsigned char>('\xff'), '\xff'), 1);
  const char *t = "ab,cd\nef";
  EXPECT_EQ(cmdWordLenWithBeacon(t, ','), 2);
  EXPECT_EQ(cmdWordNextWithBeacon(t, ','), t + 3);
  EXPECT_EQ(cmdWordLenWithBeacon(t + 3, ','), 2);
  EXPECT_EQ(cmdWordNextWithBeacon(t + 3, ','), t + 5);  // stops at the newline
  const char *emp = "";
  EXPECT_EQ(cmdWordNextWithBeacon(emp, ','), emp);
  const char *end = "abc";
  EXPECT_EQ(cmdWordNextWithBeacon(end, ','), end + 3);
  EXPECT_EQ(cmdWordNextWithBeacon(end, '\0'), end + 3);  // never past the end
  EXPECT_EQ(cmdWordLenWithBeacon(nullptr, ','), 0);
  EXPECT_EQ(cmdWordNextWithBeacon(nullptr, ','), nullptr);
}

TEST(CmdWord, PhoneNumbers) {
  struct {
    const char *text;
    int valid;
  } cases[] = {{"(03) 555-1234#", 1}, {"123/abc", 1}, {"+81", 0},   {"", 1},
               {"*21*\n+", 1},        {"12a", 0},     {"1 2\t3", 0}};
  for (const auto &c : cases) EXPECT_EQ(isValidPhoneNumber(c.text), c.valid) << c.text;
  EXPECT_EQ(isValidPhoneNumber(nullptr), 1);
}

TEST(CmdEscape, Hex) {
  const unsigned char b[] = {0x00, 0xAB};
  Dup h(cmdDupEncodeHex(b, 2));
  EXPECT_STREQ(h.p, "00AB");
  Dup z(cmdDupEncodeHex(nullptr, 3));
  EXPECT_STREQ(z.p, "");
  Dup z2(cmdDupEncodeHex(b, -1));
  EXPECT_STREQ(z2.p, "");
  Dup t(cmdDupEscapeHex("Az\n"));
  EXPECT_STREQ(t.p, "417A0A");
  Dup tn(cmdDupEscapeHex(nullptr));
  EXPECT_STREQ(tn.p, "");
  Dup u(cmdDupUnescapeHex("00ab1"));
  EXPECT_EQ(u.str(3), std::string("\x00\xab\x00", 3));
  Dup g(cmdDupUnescapeHex("4G"));
  EXPECT_EQ(g.p[0], '\0');
  Dup m(cmdDupUnescapeHex("4a4B zz"));
  EXPECT_STREQ(m.p, "JK");
}

TEST(CmdEscape, CStyle) {
  Dup e(cmdDupEscapeC("\\\xff"));
  EXPECT_STREQ(e.p, "\\\\\\377");
  Dup n(cmdDupEscapeC("a\nb\t~ \x7f"));
  EXPECT_STREQ(n.p, "a\\012b\\011~ \\177");
  Dup en(cmdDupEscapeC(nullptr));
  EXPECT_STREQ(en.p, "");
  struct {
    const char *in, *out;
  } cases[] = {{"\\101\\x", "A\\x"}, {"\\\\", "\\"},    {"a\\", "a"},   {"\\7\\77x", "\x07?x"},
               {"\\1011", "A1"},     {"\\777", "\xff"}, {"\\8", "\\8"}, {"\\\\101", "\\101"}};
  for (const auto &c : cases) {
    Dup d(cmdDupUnescapeC(c.in));
    EXPECT_STREQ(d.p, c.out) << c.in;
  }
  Dup nul(cmdDupUnescapeC(nullptr));
  EXPECT_STREQ(nul.p, "");
}

TEST(CmdEscape, XmlChar) {
  struct {
    int byte;
    const char *out;
  } cases[] = {{0, ""},          {1, "&#1;"},     {9, "&#9;"},    {0x1f, "&#31;"},
               {0x7f, "&#127;"}, {'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"},
               {'<', "&lt;"},    {'>', "&gt;"},   {' ', " "},     {'a', "a"},
               {0x80, "\x80"},   {0xfd, "\xfd"},  {0xfe, ""},     {0xff, ""}};
  for (const auto &c : cases) {
    char out[8];
    int n = cmdEscapeXmlChar(out, c.byte);
    EXPECT_STREQ(out, c.out) << c.byte;
    EXPECT_EQ(n, static_cast<int>(strlen(c.out))) << c.byte;
  }
}

TEST(CmdEscape, XmlText) {
  Dup e(cmdDupEscapeXml("a<b & 'c'"));
  EXPECT_STREQ(e.p, "a&lt;b &amp; &apos;c&apos;");
  EXPECT_EQ(cmdEscapeXmlLength("a<b & 'c'"), static_cast<int>(strlen(e.p)));
  Dup stop(cmdDupEscapeXml("ok\xffmore"));
  EXPECT_STREQ(stop.p, "ok");
  EXPECT_EQ(cmdEscapeXmlLength("ok\xfemore"), 2);
  EXPECT_EQ(cmdEscapeXmlLength(nullptr), 0);
  Dup en(cmdDupEscapeXml(nullptr));
  EXPECT_STREQ(en.p, "");

  Dup u(cmdDupUnescapeXml("&#65;&foo;&#x41;"));
  EXPECT_STREQ(u.p, "A&foo;&#x41;");
  EXPECT_EQ(cmdUnescapeXmlLength("&#65;&foo;&#x41;"), 12);
  Dup all(cmdDupUnescapeXml("&quot;&apos;&amp;&lt;&gt;&#321;&#;&#12&"));
  EXPECT_STREQ(all.p, "\"'&<>A&#;&#12&");
  Dup z(cmdDupUnescapeXml("a&#0;b"));
  EXPECT_EQ(z.str(4), std::string("a\0b\0", 4));
  EXPECT_EQ(cmdUnescapeXmlLength("a&#0;b"), 3);
  EXPECT_EQ(cmdUnescapeXmlLength(nullptr), 0);

  char out[2];
  EXPECT_EQ(cmdUnescapeXmlChar(out, ""), 0);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(cmdUnescapeXmlChar(out, "&lt;x"), 4);
  EXPECT_EQ(out[0], '<');
  EXPECT_EQ(cmdUnescapeXmlChar(out, "&#10;"), 5);
  EXPECT_EQ(out[0], '\n');
  EXPECT_EQ(cmdUnescapeXmlChar(out, "&am"), 1);
  EXPECT_EQ(out[0], '&');
}

// Random texts survive every escape/unescape pair unchanged.
TEST(CmdEscape, RoundTripsOnRandomInput) {
  std::mt19937 rng(20240601);
  for (int iter = 0; iter < 2000; ++iter) {
    size_t len = rng() % 64;
    std::string s;
    for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char>(1 + rng() % 255));

    Dup hex(cmdDupEscapeHex(s.c_str()));
    ASSERT_EQ(strlen(hex.p), 2 * len);
    Dup back(cmdDupUnescapeHex(hex.p));
    ASSERT_EQ(std::string(back.p, len), s);

    Dup c(cmdDupEscapeC(s.c_str()));
    ASSERT_LE(strlen(c.p), 4 * len);
    Dup cb(cmdDupUnescapeC(c.p));
    ASSERT_EQ(std::string(cb.p), s);

    // XML stops at the first 0xFE/0xFF byte.
    std::string upto = s.substr(0, s.find_first_of("\xfe\xff"));
    Dup x(cmdDupEscapeXml(s.c_str()));
    ASSERT_EQ(static_cast<int>(strlen(x.p)), cmdEscapeXmlLength(s.c_str()));
    ASSERT_EQ(cmdUnescapeXmlLength(x.p), static_cast<int>(upto.size()));
    Dup xb(cmdDupUnescapeXml(x.p));
    ASSERT_EQ(std::string(xb.p), upto);

    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(s.data());
    Dup enc(cmdDupEncodeHex(bytes, static_cast<int>(len)));
    ASSERT_STREQ(enc.p, hex.p);
  }
}

}  // namespace
