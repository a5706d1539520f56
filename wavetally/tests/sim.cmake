# Simulation: the installed program on modelled access points, its standard
# output, standard error and exit status compared with sim/expected/CASE.*.
if(SIMAP_RUN)
  set(_prefix ${CMAKE_CURRENT_BINARY_DIR}/_sim_prefix)
  add_test(NAME wavetally_sim_install
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${_prefix})
  set_tests_properties(wavetally_sim_install PROPERTIES
    FIXTURES_SETUP wavetally_installed LABELS sim TIMEOUT 120)
  set(_wt ${_prefix}/${CMAKE_INSTALL_BINDIR}/wavetally)
  set(_m ${CMAKE_CURRENT_SOURCE_DIR}/sim/models)
  # case | model | arguments (";"-separated)
  set(_cases
    "help|${SIMAP_DEFAULT_MODEL}|-h"
    "ap_default|${SIMAP_DEFAULT_MODEL}|"
    "ap_recursive|${SIMAP_DEFAULT_MODEL}|-R"
    "ap_warnings|${SIMAP_DEFAULT_MODEL}|-a,-i,wifi0,-m,32:22:fb:01:02:03"
    "radio_recursive|${SIMAP_DEFAULT_MODEL}|-r,-i,wifi1,-R"
    "radio_missing|${SIMAP_DEFAULT_MODEL}|-r,-i,wifi7"
    "vap|${SIMAP_DEFAULT_MODEL}|-v,-i,ath0"
    "vap_long_options|${SIMAP_DEFAULT_MODEL}|--vaplevel,--ifname=ath11,--recursive"
    "vap_not_a_vap|${SIMAP_DEFAULT_MODEL}|-v,-i,wifi0"
    "sta_mesh|${SIMAP_DEFAULT_MODEL}|-s,-m,32:22:fb:01:02:03,-M"
    "sta_warnings|${SIMAP_DEFAULT_MODEL}|-s,-m,FE:18:98:44:55:66,-i,ath0,-R"
    "sta_recursive|${SIMAP_DEFAULT_MODEL}|-s,-m,FE:18:98:44:55:66,-R"
    "sta_missing|${SIMAP_DEFAULT_MODEL}|-s,-m,0a:00:00:00:00:99"
    "mesh_recursive|${SIMAP_DEFAULT_MODEL}|-M,-v,-i,ath11,-R"
    "offsets|${_m}/offsets.json|-R,-M"
    "offsets_sta|${_m}/offsets.json|-s,-m,0a:00:00:00:00:01"
    "gather_faults|${_m}/faults_gather.json|-R"
    "gather_faults_vap|${_m}/faults_gather.json|-v,-i,ath0"
    "gather_faults_peer|${_m}/faults_gather.json|-s,-m,0a:30:00:00:00:01"
    "discovery_soft|${_m}/faults_discovery.json|-R"
    "discovery_hard|${_m}/faults_hwaddr.json|-R"
    "orphan|${_m}/orphan.json|-R"
    "no_radios|${_m}/empty.json|-R")
  foreach(_c ${_cases})
    string(REPLACE "|" ";" _f "${_c}")
    string(REPLACE "," ";" _f "${_f}")
    list(GET _f 0 _name)
    list(GET _f 1 _model)
    list(LENGTH _f _n)
    set(_args "")
    if(_n GREATER 2)
      list(SUBLIST _f 2 -1 _args)
      list(REMOVE_ITEM _args "")
    endif()
    add_test(NAME wavetally_sim_${_name}
      COMMAND ${SIMAP_RUN} ${_model} -- ${CMAKE_CURRENT_SOURCE_DIR}/sim/run_case.sh
              ${CMAKE_CURRENT_SOURCE_DIR}/sim/expected ${_name} ${_wt} ${_args})
    set_tests_properties(wavetally_sim_${_name} PROPERTIES
      FIXTURES_REQUIRED wavetally_installed SKIP_RETURN_CODE 77 LABELS sim TIMEOUT 120)
  endforeach()
endif()
