# Simulation tests: the installed daemon on the simulated access point, with
# its clocks and waits accelerated by libfaketime. They skip (status 77)
# when simap is not configured or no libfaketime exists for the target.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(CMAKE_CROSSCOMPILING)
  set(_ft_arch arm-linux-gnueabihf)
else()
  set(_ft_arch ${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(AIRPROBED_FAKETIME_LIB /usr/lib/${_ft_arch}/faketime/libfaketime.so.1 CACHE FILEPATH
    "libfaketime for the target machine (simulation tests)")

if(APFW_SANITIZE)
  # libfaketime cannot be preloaded reliably into sanitizer processes (its
  # initialisation recurses through the sanitizer's clock_gettime and hangs
  # depending on the memory layout); the sanitizer build covers the daemon's
  # code through the unit tests and the fuzz targets instead.
  add_test(NAME airprobed_sim
    COMMAND sh -c "echo 'sanitizer build: simulation under libfaketime skipped'; exit 77")
  set_tests_properties(airprobed_sim PROPERTIES SKIP_RETURN_CODE 77 LABELS sim TIMEOUT 30)
elseif(SIMAP_RUN AND Python3_Interpreter_FOUND)
  # The daemon as installed (against libubox where it is built) and, with
  # libubox, the one against our own loop (component airprobed_uloop_standin, in a
  # prefix of its own). Every scenario runs both against the same
  # expectations: the same list bytes and the same schedule.
  set(_prefix ${CMAKE_CURRENT_BINARY_DIR}/_sim_prefix)
  add_test(NAME airprobed_sim_install
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${_prefix})
  set_tests_properties(airprobed_sim_install PROPERTIES
    FIXTURES_SETUP airprobed_installed LABELS sim TIMEOUT 120)
  set(_variants "")
  set(_variant_args "")
  if(APFW_LIBUBOX)
    add_test(NAME airprobed_sim_install_compat
      COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${_prefix}/compat
              --component airprobed_uloop_standin)
    set_tests_properties(airprobed_sim_install_compat PROPERTIES
      FIXTURES_SETUP airprobed_installed LABELS sim TIMEOUT 120)
    list(APPEND _variants _compat)
    if(APFW_PLATFORM_LIBDIR)
      # The installed daemon finds the build's libubox.so like the device's.
      set(_variant_args --lib-path ${APFW_PLATFORM_LIBDIR})
    endif()
  endif()
  set(_emu_args)
  if(SIMAP_EMULATOR_STR)
    set(_emu_args --emulator ${SIMAP_EMULATOR_STR} --preload ${SIMAP_PRELOAD})
  endif()
  # scenario and the model it runs on
  foreach(_case cycle:cycle flag:cycle off:off faults:faults planted:cycle bad_uci:off)
    string(REPLACE ":" ";" _pair ${_case})
    list(GET _pair 0 _scenario)
    list(GET _pair 1 _model)
    foreach(_v "" ${_variants})
      if(_v STREQUAL "")
        set(_daemon ${_prefix}/${CMAKE_INSTALL_SBINDIR}/airprobed)
        set(_args ${_variant_args})
      else()
        set(_daemon ${_prefix}/compat/${CMAKE_INSTALL_SBINDIR}/airprobed)
        set(_args "")
      endif()
      add_test(NAME airprobed_sim_${_scenario}${_v}
        COMMAND ${SIMAP_RUN} ${CMAKE_CURRENT_SOURCE_DIR}/sim/models/${_model}.json --
                ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/sim/sim_airprobed.py
                ${_scenario} --daemon ${_daemon} --faketime-lib ${AIRPROBED_FAKETIME_LIB}
                ${_args} ${_emu_args})
      set_tests_properties(airprobed_sim_${_scenario}${_v} PROPERTIES
        FIXTURES_REQUIRED airprobed_installed SKIP_RETURN_CODE 77 LABELS sim TIMEOUT 120)
    endforeach()
  endforeach()
else()
  add_test(NAME airprobed_sim
    COMMAND sh -c "echo 'simap (SIMAP_RUN) or python3 not configured: simulation skipped'; exit 77")
  set_tests_properties(airprobed_sim PROPERTIES SKIP_RETURN_CODE 77 LABELS sim TIMEOUT 30)
endif()
