# Compiler settings shared by every target of the project, and the helpers that declare them.

set(QB_WARNINGS
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wconversion -Wsign-conversion -Wimplicit-fallthrough -Wnull-dereference
  -Wno-gnu-zero-variadic-macro-arguments)

add_link_options(-fuse-ld=lld)

# Paths in binaries are relative to the tree, so a build in another clone or folder gives the same
# bytes (the base image is keyed by the guest binary) and the compiler cache serves it too.
add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/ -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

if(QB_FUZZ)
  # Instrument every library for coverage; only the fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(QB_SANITIZE)
  add_compile_options(-fsanitize=${QB_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QB_SANITIZE})
endif()

# qb_target(NAME KIND [SOURCES ...] [LINK ...])
# KIND is LIBRARY or EXECUTABLE. Includes are rooted at the source tree, so a header is
# always named by its folder: #include "shared/json.h".
function(qb_target name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  if(kind STREQUAL "LIBRARY")
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
  target_compile_options(${name} PRIVATE ${QB_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
endfunction()

# qb_test(NAME [QT] SOURCES ... LINK ... [LABELS ...] [PROPERTIES ...])
# One GoogleTest binary; every test in it becomes one CTest test. PROPERTIES are further CTest
# properties of each, such as ${QB_NEEDS_DOCKER_TOOLS}. With QT, the binary's main creates a
# QCoreApplication first, for tests that run coroutines on the main thread's event loop.
function(qb_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LINK;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QB_WARNINGS})
  if(ARG_QT)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/qt_main.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LINK} Qt6::Core GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  if(ARG_LABELS)
    list(PREPEND ARG_PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${ARG_PROPERTIES})
endfunction()

# qb_fuzz(NAME SOURCES ... LINK ...): a libFuzzer target, built only with QB_FUZZ. The target
# fuzz_targets builds all of them and only what they need.
function(qb_fuzz name)
  if(NOT QB_FUZZ)
    return()
  endif()
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${name})
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QB_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
endfunction()
