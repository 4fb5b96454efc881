# Helpers that turn a source folder into a library and a test folder into a suite.

set(QV_WARNINGS -Wall -Wextra)
if(QV_WERROR)
  list(APPEND QV_WARNINGS -Werror)
endif()
# GCC 12's -Wrestrict misreads std::string concatenation inlined at -O3 (GCC bug 105329): it
# reports overlaps of 2^63 bytes inside the standard library. Overlapping copies of our own are
# AddressSanitizer's to find in `make test`.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QV_WARNINGS $<$<CONFIG:Release>:-Wno-restrict>)
endif()

# A unity build (CMAKE_UNITY_BUILD, which `make test` and `make build` set) compiles the sources of a
# target in batches, each source included into one file: GCC then takes them for headers and warns
# at every class of theirs that holds a type of their anonymous namespace, which is harmless there.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QV_WARNINGS -Wno-subobject-linkage)
endif()

# The suites' own code is compiled unoptimised in the checked build: it is half of what that build
# compiles, and optimising it buys nothing. The product's code under test keeps the build's level.
set(QV_TEST_OPTIMISATION $<$<CONFIG:Debug>:-O0>)

# qv_sources(<out-var> <dir>...): the .cpp files of the folders, main.cpp left out
# (a folder's main.cpp belongs to its executable).
function(qv_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# qv_library(<name> DIRS <dir>... [LINK <lib>...]): a library from the folders' sources (shared
# with QV_SHARED_LIBS, else static), or an interface library while a folder has no sources yet.
function(qv_library name)
  cmake_parse_arguments(A "" "" "DIRS;LINK" ${ARGN})
  qv_sources(srcs ${A_DIRS})
  if(srcs)
    if(QV_SHARED_LIBS)
      add_library(${name} SHARED ${srcs})
    else()
      add_library(${name} STATIC ${srcs})
    endif()
    # No <name>_EXPORTS define: a library's objects are then the same whether it is built shared or
    # static, and the compiler cache serves both trees.
    set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
    target_compile_options(${name} PRIVATE ${QV_WARNINGS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_LINK})
  endif()
endfunction()

# qv_test_suite(<folder> LINK <lib>... [WINDOW_LINK <lib>...] [LABELS <label>...]): one test
# executable per folder of tests/, labelled with the folder's name and LABELS. A main.cpp in the
# folder replaces gtest_main. The tests of a subsystem that need the main window live in
# <folder>/window/ and form a second executable, test_<folder>_window, linked with WINDOW_LINK, so
# the subsystem's own tests build without it.
function(qv_test_suite folder)
  cmake_parse_arguments(A "" "" "LINK;WINDOW_LINK;LABELS" ${ARGN})
  # A ThreadSanitizer build runs only the suites whose threads it is meant to check.
  if(QV_SANITIZE STREQUAL "thread" AND NOT folder IN_LIST QV_TSAN_SUITES)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(srcs)
    qv_test_program(test_${folder} ${folder} "${srcs}" ${A_LINK})
  endif()
  file(GLOB window_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/window/*.cpp)
  if(window_srcs)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/main.cpp)
      list(APPEND window_srcs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/main.cpp)
    endif()
    qv_test_program(test_${folder}_window ${folder} "${window_srcs}" ${A_WINDOW_LINK})
    target_include_directories(test_${folder}_window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  endif()
endfunction()

# qv_test_program(<target> <folder> <sources> <lib>...): one test executable of a folder's suite.
function(qv_test_program target folder srcs)
  add_executable(${target} ${srcs} $<TARGET_OBJECTS:qv_testenv>)
  target_compile_options(${target} PRIVATE ${QV_WARNINGS} ${QV_TEST_OPTIMISATION})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/main.cpp)
    target_link_libraries(${target} PRIVATE ${ARGN} qv_testsupport GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${target} PRIVATE ${ARGN} qv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  # A suite runs as a few processes, each one gtest shard of its tests, not as one process per test:
  # a program under the sanitizers needs most of a second to start, longer than most of its tests.
  # QV_SUITE_SECONDS (tests/CMakeLists.txt) gives a suite's measured run time on one idle core; a
  # shard holds about QV_SHARD_SECONDS of it, and ctest starts the costliest shards first. One test
  # runs alone as `bin/<suite> --gtest_filter=<Suite.Test>`.
  set(seconds 10)
  if(DEFINED QV_SUITE_SECONDS_${target})
    set(seconds ${QV_SUITE_SECONDS_${target}})
  endif()
  math(EXPR shards "(${seconds} + ${QV_SHARD_SECONDS} - 1) / ${QV_SHARD_SECONDS}")
  math(EXPR cost "${seconds} / ${shards}")
  # The time-out only stops a hung shard: on two slow cores the end-to-end runs, which start the
  # real program many times (twenty kills in one test), need far longer than the unit tests.
  set(timeout 1200)
  if(folder STREQUAL "endtoend")
    set(timeout 2400)
  endif()
  set(labels ${folder} ${A_LABELS})  # qv_test_suite's LABELS
  foreach(index RANGE 1 ${shards})
    set(name ${target})
    if(shards GREATER 1)
      set(name ${target}/${index})
    endif()
    math(EXPR zero_based "${index} - 1")
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES
      LABELS "${labels}"
      COST ${cost}
      TIMEOUT ${timeout}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${zero_based}")
  endforeach()
endfunction()
