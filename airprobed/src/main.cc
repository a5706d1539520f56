// Program entry of the daemon.
#include "conf.h"

int main(int argc, char **argv) {
  return airprobed_main(argc, argv);
}
