# Shared helpers for the project's targets.

option(KZC_WERROR "Treat warnings as errors on our code" ON)

set(KZC_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Wunused -Woverloaded-virtual -Wimplicit-fallthrough)
if(KZC_WERROR)
  list(APPEND KZC_WARNINGS -Werror)
endif()

function(kzc_warnings target)
  target_compile_options(${target} PRIVATE ${KZC_WARNINGS})
endfunction()

# Every source a target names must exist: a missing one stops the configure, on every machine.
function(kzc_sources_exist)
  foreach(src ${ARGN})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "missing source ${src}")
    endif()
  endforeach()
endfunction()

# kzc_library(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose public include root is src/ (so headers read
# "platform/engine/object.h", "headset/sample_stream.h").
function(kzc_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  kzc_sources_exist(${A_SOURCES})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  target_compile_definitions(${name} PUBLIC
    KZC_VERSION="${KZC_VERSION}" KZC_VERSION_CODE=${KZC_VERSION_CODE})
  kzc_warnings(${name})
endfunction()

# kzc_objects(name SOURCES ... [DEPS ...])
# One folder's part of a combined library (see src/CMakeLists.txt): compiled like a kzc_library,
# linked only as part of the library that collects it.
function(kzc_objects name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  kzc_sources_exist(${A_SOURCES})
  add_library(${name} OBJECT ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  target_compile_definitions(${name} PUBLIC
    KZC_VERSION="${KZC_VERSION}" KZC_VERSION_CODE=${KZC_VERSION_CODE})
  kzc_warnings(${name})
endfunction()

# kzc_test(name SOURCES ... DEPS ...)
# A GoogleTest program registered with CTest; tests run from the build's bin folder.
function(kzc_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  kzc_sources_exist(${A_SOURCES})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} kzc_test_main)
  target_compile_definitions(${name} PRIVATE
    KZC_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KZC_BINARY_DIR="${CMAKE_BINARY_DIR}")
  kzc_warnings(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${A_LABELS}")
endfunction()

# kzc_bench(name SOURCES ... DEPS ... [SMOKE_ARGS ...] [SMOKE_LAUNCHER command...])
# Each benchmark program also runs under CTest once, briefly (tools/bench_smoke.py), so that a
# benchmark that fails fails the tests; SMOKE_ARGS are added to that run (a filter, say), and
# SMOKE_LAUNCHER runs it (a virtual display for a window, say).
function(kzc_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;SMOKE_ARGS;SMOKE_LAUNCHER" ${ARGN})
  kzc_sources_exist(${A_SOURCES})
  if(NOT TARGET benchmark::benchmark)
    kzc_not_built_here(FILES ${A_SOURCES})
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  kzc_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY KZC_BENCHES ${name})
  if(NOT KZC_SANITIZED)
    add_test(NAME bench_smoke_${name}
      COMMAND ${A_SMOKE_LAUNCHER} python3 ${PROJECT_SOURCE_DIR}/tools/bench_smoke.py $<TARGET_FILE:${name}>
              ${A_SMOKE_ARGS}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    set_tests_properties(bench_smoke_${name} PROPERTIES LABELS "bench;smoke")
  endif()
endfunction()

option(KZC_SANITIZED "Build carries the address and undefined-behaviour sanitizers" OFF)
option(KZC_FUZZ "Build the libFuzzer programs (needs clang)" OFF)

# kzc_fuzz(name SOURCES ... DEPS ... CORPUS dir)
# The sources define LLVMFuzzerTestOneInput. Always builds `name_regress`, which feeds every
# saved input of the corpus folder to it once and runs under CTest with any compiler; with
# KZC_FUZZ on clang also builds the libFuzzer program `name`.
function(kzc_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  kzc_sources_exist(${A_SOURCES})
  add_executable(${name}_regress ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_regress_main.cpp)
  target_link_libraries(${name}_regress PRIVATE ${A_DEPS} kzc_private_temp)
  kzc_warnings(${name}_regress)
  add_test(NAME ${name}_regress COMMAND ${name}_regress ${A_CORPUS}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(KZC_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # The fuzz preset instruments all of our code (fuzzer-no-link); only the programs link the
    # libFuzzer driver.
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_property(GLOBAL APPEND PROPERTY KZC_FUZZERS ${name})
    target_link_libraries(${name} PRIVATE ${A_DEPS})
  endif()
endfunction()

# kzc_not_built_here([FILES f...]): this folder (or just these files) is left out of this build on
# purpose (an optional dependency is missing or switched off), so the check below skips it.
function(kzc_not_built_here)
  cmake_parse_arguments(A "" "" "FILES" ${ARGN})
  if(A_FILES)
    foreach(f ${A_FILES})
      get_filename_component(path ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      set_property(GLOBAL APPEND PROPERTY KZC_NOT_BUILT ${path})
    endforeach()
  else()
    set_property(GLOBAL APPEND PROPERTY KZC_NOT_BUILT ${CMAKE_CURRENT_SOURCE_DIR}/)
  endif()
endfunction()

# Every C and C++ source in the tree belongs to a target: a file left out of its folder's list
# (or a list that lost a line) stops the configure instead of silently dropping code or tests.
function(kzc_check_every_source_is_built)
  set(listed "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      if(NOT sources)
        continue()
      endif()
      foreach(src ${sources})
        if(src MATCHES "^\\$<")
          continue()
        endif()
        get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
        list(APPEND listed ${path})
      endforeach()
    endforeach()
  endwhile()
  file(GLOB_RECURSE in_tree LIST_DIRECTORIES false RELATIVE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/*.cpp ${PROJECT_SOURCE_DIR}/*.c)
  get_property(skipped GLOBAL PROPERTY KZC_NOT_BUILT)
  # Build trees inside the source tree hold generated sources: the configured one wherever it is, and
  # any other folder that a configure left its CMakeCache.txt in (cmake -B b).
  list(APPEND skipped "${CMAKE_BINARY_DIR}/")
  file(GLOB_RECURSE caches LIST_DIRECTORIES false ${PROJECT_SOURCE_DIR}/*/CMakeCache.txt)
  foreach(cache ${caches})
    get_filename_component(tree ${cache} DIRECTORY)
    list(APPEND skipped "${tree}/")
  endforeach()
  set(unbuilt "")
  foreach(rel ${in_tree})
    if(rel MATCHES "^(build|build-[^/]*)/" OR rel MATCHES "/node_modules/")
      continue()
    endif()
    set(path "${PROJECT_SOURCE_DIR}/${rel}")
    set(skip FALSE)
    foreach(s ${skipped})
      string(FIND "${path}" "${s}" at)
      if(at EQUAL 0)
        set(skip TRUE)
      endif()
    endforeach()
    if(skip)
      continue()
    endif()
    if(NOT "${PROJECT_SOURCE_DIR}/${rel}" IN_LIST listed)
      list(APPEND unbuilt ${rel})
    endif()
  endforeach()
  if(unbuilt)
    list(JOIN unbuilt "\n  " text)
    message(FATAL_ERROR "sources in the tree that no target builds:\n  ${text}")
  endif()
endfunction()
