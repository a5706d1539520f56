/* wavetally: prints the access point's Wi-Fi statistics. */
#include "wavetally.h"

int main(int argc, char **argv) {
  return wavetally_main(argc, argv);
}
