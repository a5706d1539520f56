#include "airprobed.h"

int main(int argc, char **argv) {
  return airprobed_main(argc, argv);
}
