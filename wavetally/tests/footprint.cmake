# Footprint of the shipped program on the device (the cross build).
if(CMAKE_CROSSCOMPILING AND NOT APFW_SANITIZE)
  find_program(WAVETALLY_SIZE NAMES ${CMAKE_C_COMPILER_TARGET}-size arm-linux-gnueabihf-size size)
  add_test(NAME wavetally_footprint
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:wavetally>
            -DOUT=${CMAKE_CURRENT_BINARY_DIR}/wavetally.stripped -DSTRIP=${CMAKE_STRIP}
            -DSIZE=${WAVETALLY_SIZE} -DREADELF=${CMAKE_READELF} -DLIMIT=32768
            -P ${CMAKE_CURRENT_SOURCE_DIR}/check_footprint.cmake)
  set_tests_properties(wavetally_footprint PROPERTIES LABELS build TIMEOUT 60)
endif()
