# Unit tests of wavetally's parts, linked against the core library.
apfw_gtest(wavetally_unit_test
  SOURCES unit/cli_test.cc unit/names_test.cc unit/walk_test.cc unit/display_test.cc
          unit/phystats_test.cc
  LIBS wavetally_core)
