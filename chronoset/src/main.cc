/*
 * Hands the arguments to chronoset_main unchanged; its result becomes the exit status.
 */
#include "chronoset.h"

int main(int argc, char **argv) {
  return chronoset_main(argc, argv);
}
