# Shared compile settings and small helpers for the folders' CMakeLists.

add_library(klt_options INTERFACE)
target_include_directories(klt_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(klt_options INTERFACE -Wall -Wextra -Wnon-virtual-dtor -Wno-unused-parameter)
if(KLT_WERROR)
  target_compile_options(klt_options INTERFACE -Werror)
endif()
if(KLT_SANITIZE)
  target_compile_options(klt_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                                               -fno-omit-frame-pointer)
  target_link_options(klt_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(KLT_FUZZ)
  # Instrument the libraries too, so the fuzzers see coverage inside them.
  target_compile_options(klt_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(klt_options INTERFACE -fsanitize=address,undefined)
endif()
find_package(Threads REQUIRED)
target_link_libraries(klt_options INTERFACE Threads::Threads)

# klt_library(NAME SOURCES... [DEPS targets...]) : a static library of one folder.
function(klt_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC klt_options ${ARG_DEPS})
endfunction()

# klt_test(NAME SOURCES... [DEPS targets...] [ENV vars...]) : one GoogleTest program, each case a ctest test.
function(klt_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE klt_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # ENVIRONMENT is a list, and PROPERTIES passes through three rounds of list splitting on its way to
  # the discovered tests (gtest_discover_tests' arguments, the discovery script's, and the
  # set_tests_properties call it writes). Each round takes one level of escaping, so a semicolon
  # between two entries needs 2^3 - 1 = 7 backslashes here to arrive as a plain one.
  string(REPEAT "\\" 7 escape)
  string(REPLACE ";" "${escape};" env "${ARG_ENV}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "${env}")
endfunction()

# Adds every direct sub-folder of the current one that has a CMakeLists.txt.
function(klt_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# klt_glob_library(NAME [DEPS targets...]) : a library of every .cpp in the current folder (not its
# sub-folders), so that adding a file needs no edit here. Without sources it is an interface target.
function(klt_glob_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC klt_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE klt_options ${ARG_DEPS})
  endif()
endfunction()

# klt_glob_test(NAME [DEPS targets...] [ENV vars...]) : one test program of every *Test.cpp here.
function(klt_glob_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;ENV;EXTRA" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(sources)
    klt_test(${name} SOURCES ${sources} ${ARG_EXTRA} DEPS ${ARG_DEPS} ENV ${ARG_ENV})
  endif()
endfunction()

# klt_bench(NAME [DEPS targets...]) : a Google Benchmark program from bench/NAME.cpp.
function(klt_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE klt_options ${ARG_DEPS} benchmark::benchmark)
endfunction()

# klt_fuzz(NAME [DEPS targets...]) : a libFuzzer target from fuzz/NAME.cpp (clang only).
function(klt_fuzz name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE klt_options ${ARG_DEPS})
endfunction()
