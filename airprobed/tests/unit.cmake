# Unit tests of airprobed: every module against the replaceable points of
# src/seams.h.
set(_unit_sources unit/conf_test.cc unit/driver_test.cc unit/table_test.cc unit/scheduler_test.cc)
apfw_gtest(airprobed_unit_test SOURCES ${_unit_sources} LIBS airprobed_core TIMEOUT 120)
# The same against our own loop where the daemon above runs on libubox.
if(TARGET airprobed_core_uloop_standin)
  apfw_gtest(airprobed_unit_compat_test SOURCES ${_unit_sources} LIBS airprobed_core_uloop_standin
    TIMEOUT 120)
endif()
