# qor_test_suite(NAME SOURCES a.cpp b.cpp LIBS x y) builds one GoogleTest program
# and registers each of its tests with CTest. Tests learn where the built
# libraries and programs are through QOR_LIB_DIR and QOR_BIN_DIR, and where the
# test doubles are (never beside the product libraries) through QOR_FAKE_LIB_DIR.
find_package(GTest REQUIRED)
include(GoogleTest)

set(QOR_FAKE_LIB_DIR ${PROJECT_BINARY_DIR}/tests/lib)

function(qor_test_suite name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QOR_LIB_DIR="${QOR_LIB_OUTPUT_DIR}" QOR_BIN_DIR="${QOR_BIN_OUTPUT_DIR}"
    QOR_FAKE_LIB_DIR="${QOR_FAKE_LIB_DIR}" QOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # NO_PRETTY_VALUES: a test's CTest name is its gtest name, not a dump of its parameter.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()
