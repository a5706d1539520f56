/* wavetally: prints the access point's Wi-Fi statistics. */
#include <stdio.h>
#include <unistd.h>

#include "wavetally.h"

#define WT_STDOUT_BUF_LEN 65536 /* bytes of stdout kept before a write */

/*
 * A recursive run prints some seventy lines per station: into a pipe or a
 * file, stdout keeps WT_STDOUT_BUF_LEN bytes before each write instead of
 * the default block, so a large access point costs a fraction of the write
 * calls. A terminal stays line-buffered. The bytes and the points at which
 * the program flushes on purpose are unchanged; the only stdout text that
 * can come before a message on stderr (the defaults notice) is far smaller
 * than the default block, so it waits behind those messages as it did
 * before. Set before any output; the buffer is static, so the flush at exit
 * still reaches it.
 */
static void buffer_stdout(void) {
  static char buf[WT_STDOUT_BUF_LEN];
  if (!isatty(STDOUT_FILENO)) setvbuf(stdout, buf, _IOFBF, sizeof buf);
}

int main(int argc, char **argv) {
  buffer_stdout();
  return wavetally_main(argc, argv);
}
