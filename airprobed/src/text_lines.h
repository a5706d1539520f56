// A text cut into lines the way a line buffer of a fixed size reads it
// with fgets, for the readers of the configuration file and of uci's
// answer, which take their whole input first.
#ifndef AIRPROBED_TEXT_LINES_H
#define AIRPROBED_TEXT_LINES_H

#include <stddef.h>
#include <string.h>

// Calls `each` with every line of text[0..len) as a NUL-terminated string
// in a buffer of `BufSize` bytes, its line feed kept. A line longer than
// BufSize - 1 characters comes in pieces of that many, each a line of its
// own, as fgets with that buffer gives them.
template <size_t BufSize, typename Each>
inline void for_each_buffered_line(const char *text, size_t len, Each each) {
  for (size_t pos = 0; pos < len;) {
    char line[BufSize];
    size_t k = 0;
    while (pos + k < len && k < BufSize - 1 && text[pos + k] != '\n') k++;
    if (pos + k < len && k < BufSize - 1) k++;  // the line feed
    memcpy(line, text + pos, k);
    line[k] = '\0';
    pos += k;
    each(line);
  }
}

#endif
