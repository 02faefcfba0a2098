# qor_test_suite(NAME SOURCES a.cpp b.cpp LIBS x y) builds one GoogleTest program
# and registers each of its tests with CTest. Tests learn where the built
# libraries and programs are through QOR_LIB_DIR and QOR_BIN_DIR.
find_package(GTest REQUIRED)
include(GoogleTest)

function(qor_test_suite name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QOR_LIB_DIR="${CMAKE_BINARY_DIR}/lib" QOR_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    QOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()
