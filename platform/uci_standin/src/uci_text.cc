// The UCI text format: parser and writer.
#include "uci_standin/uci_text.h"

#include <cctype>
#include <cstdio>

namespace uci_standin {
namespace {

// One token of a UCI line: a bare word, or a '...' / "..." quoted string.
// Returns false at end of line; sets bad on a malformed token.
bool uci_token(std::string_view line, size_t &pos, std::string &tok, bool &bad) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  // A '#' starts a comment only where a token would begin; inside a word it is kept, so a#b is one
  // token. Returning false with bad untouched means the line ended normally.
  if (pos >= line.size() || line[pos] == '#') return false;
  tok.clear();
  // Quoted and bare pieces that touch join into one token. 'it'\''s' gives it, then an escaped
  // quote, then s: the value it's. Values written by format_uci_text read back this way.
  while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') {
    char c = line[pos];
    if (c == '\'' || c == '"') {
      // Inside either kind of quotes a backslash is an ordinary character. The line was already
      // cut at its newline, so a quoted string cannot span lines.
      size_t end = line.find(c, pos + 1);
      if (end == std::string_view::npos) {
        bad = true;
        return false;
      }
      tok.append(line.substr(pos + 1, end - pos - 1));
      pos = end + 1;
    } else if (c == '\\' && pos + 1 < line.size()) {
      tok.push_back(line[pos + 1]);
      pos += 2;
    } else {
      tok.push_back(c);
      ++pos;
    }
  }
  return true;
}

}  // namespace

bool parse_uci_text(std::string_view text, std::vector<UciSection> &out, std::string &err) {
  size_t lineno = 0;
  size_t pos = 0;
  int anon = 0;
  // The <= lets a last line without a newline through; pos then becomes size + 1, which ends the
  // loop. Text ending in a newline yields one extra empty line, skipped below.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> toks;
    size_t p = 0;
    std::string tok;
    bool bad = false;
    while (uci_token(line, p, tok, bad)) toks.push_back(tok);
    std::string where = "line " + std::to_string(lineno) + ": ";
    if (bad) {
      err = where + "unterminated quote";
      return false;
    }
    if (toks.empty()) continue;
    if (toks[0] == "package") continue;
    if (toks[0] == "config") {
      if (toks.size() < 2 || toks.size() > 3 || toks[1].empty()) {
        err = where + "expected: config TYPE ['NAME']";
        return false;
      }
      UciSection sec;
      sec.type = toks[1];
      if (toks.size() == 3) {
        sec.name = toks[2];
      } else {
        char buf[32];
        // The first unnamed section becomes cfg000033, the second cfg010206 (0x1d3 + 0x33 =
        // 0x206). The counter restarts with each call.
        std::snprintf(buf, sizeof buf, "cfg%02x%04x", anon % 256, (anon * 0x1d3 + 0x33) & 0xFFFF);
        ++anon;
        sec.name = buf;
      }
      for (unsigned char c : sec.name) {
        if (!std::isalnum(c) && c != '_') {
          err = where + "section name \"" + sec.name + "\" may hold only letters, digits and '_'";
          return false;
        }
      }
      // Sections stored before a failing line stay in out when the parse returns false.
      out.push_back(std::move(sec));
    } else if (toks[0] == "option" || toks[0] == "list") {
      if (out.empty()) {
        err = where + toks[0] + " outside of a config section";
        return false;
      }
      if (toks.size() != 3 || toks[1].empty()) {
        err = where + "expected: " + toks[0] + " NAME 'VALUE'";
        return false;
      }
      UciSection &sec = out.back();
      bool is_list = toks[0] == "list";
      UciOption *opt = nullptr;
      for (auto &o : sec.options)
        if (o.name == toks[1]) opt = &o;
      if (!opt) {
        sec.options.push_back(UciOption{toks[1], {}, is_list});
        // Taken after push_back, which may move the options.
        opt = &sec.options.back();
      }
      // Repeated list lines collect values; any other repeat replaces them and takes the new kind.
      // List a 1, list a 2, option a 3 leaves the single value 3.
      if (is_list && opt->is_list) {
        opt->values.push_back(toks[2]);
      } else {
        opt->values.assign(1, toks[2]);
        opt->is_list = is_list;
      }
    } else {
      err = where + "unknown keyword \"" + toks[0] + "\"";
      return false;
    }
  }
  return true;
}

std::string format_uci_text(const std::vector<UciSection> &sections) {
  auto quoted = [](const std::string &v) {
    std::string q = "'";
    for (char c : v) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string out;
  for (const auto &sec : sections) {
    out += "config " + sec.type + " " + quoted(sec.name) + "\n";
    for (const auto &o : sec.options) {
      // An option without values writes no line.
      for (const auto &v : o.values)
        out +=
            std::string("\t") + (o.is_list ? "list " : "option ") + o.name + " " + quoted(v) + "\n";
    }
    out += "\n";
  }
  return out;
}

}  // namespace uci_standin
