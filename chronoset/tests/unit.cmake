# Unit tests of the packet tables, the estimator and the recorded replays.
apfw_gtest(chronoset_unit
  SOURCES unit/ntp_test.cc unit/discipline_test.cc unit/estimator_properties_test.cc
          unit/replay_test.cc
  LIBS chronoset_core
  LABELS unit)
# The recorded replay logs and outputs are read from the source tree.
target_compile_definitions(chronoset_unit PRIVATE CHRONOSET_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/unit")
