# vantrel_library(NAME DIR [DEPS ...]): one static library from every source of a folder, so
# that adding a file needs no edit here.
function(vantrel_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# vantrel_tests(DIR [DEPS ...]): one GoogleTest executable per *Test.cpp of a folder.
function(vantrel_tests dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PROPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*Test.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(target test_${dir}_${base})
    string(REPLACE "/" "_" target ${target})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE vantrel_test_support ${ARG_DEPS})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      # One variable only: a list here does not survive test discovery. TestMain picks offscreen.
      PROPERTIES ENVIRONMENT "VANTREL_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
