# torvane_component(NAME DIR [DEPS targets...] [TEST_DEPS targets...]
#                   [PCH headers... | PCH_FROM target] [TEST_PCH headers...]
#                   [ALONE files...] [APART files or directories...])
#
# Builds every .cpp under DIR (except *_test.cpp, *_test_support.cpp,
# *_bench.cpp, *_fuzz.cpp and files under testdata/) into the static library
# NAME, and every *_test.cpp into the test program NAME_tests, registered test
# by test with CTest. The *_test_support.cpp files (the code of fixtures that
# other components' tests share) become the static library NAME_test_support,
# linked into NAME_tests; other test programs take it through TEST_DEPS, so
# that a fixture is compiled once rather than inline in every test file.
# *_bench.cpp files become NAME_bench when TORVANE_BENCHMARKS is on; with
# TORVANE_FUZZ on, every UNIT_fuzz.cpp becomes the libFuzzer program
# UNIT_fuzz (see torvane_fuzz_target).
#
# Precompiled headers: PCH names the library's; the test program's are the
# same plus TORVANE_TEST_PCH (gtest, gmock, the shared fakes) and the
# component's own TEST_PCH (its test-support headers). PCH_FROM reuses the
# precompiled headers of another component (its library's for the library,
# its test program's for the test program), so that many small components
# do not each compile the same heavy headers: the provider groups take the
# core's, test-support headers included.
#
# Cost (see docs/design/build-cost.md): with TORVANE_UNITY on, the library
# and the test program are compiled in unity batches (torvane_unity), so
# that the headers and the template instances the files share (JSON,
# matchers, fixtures) are compiled once a batch instead of once a file. Two
# files of a batch must therefore not give one file-local name (in an
# anonymous namespace, or static) two meanings; ALONE names the files
# (relative to DIR) that still do and compile on their own. APART names files
# (or directories of them, relative to DIR) that are batched only with each
# other: a program that links a part of the library (the launcher links the
# command tree of cli, without the commands' cloud steps) takes from the
# archive only the batches it needs. The test program's sources are compiled at
# TORVANE_TEST_OPTIMIZE (-O0 by default: test code runs once and is mostly
# template instances that optimisation only makes slower to build; the code
# under test keeps the build type's level).
function(torvane_component name dir)
  cmake_parse_arguments(A "" "PCH_FROM" "DEPS;TEST_DEPS;PCH;TEST_PCH;ALONE;APART" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(srcs ${all})
  list(FILTER srcs EXCLUDE REGEX "(_test|_test_support|_bench|_fuzz)\\.cpp$|/testdata/|/standin_routes[^/]*\\.cpp$")
  set(support ${all})
  list(FILTER support INCLUDE REGEX "_test_support\\.cpp$")
  list(FILTER support EXCLUDE REGEX "/testdata/")
  set(tests ${all})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  list(FILTER tests EXCLUDE REGEX "/testdata/")
  set(benches ${all})
  list(FILTER benches INCLUDE REGEX "_bench\\.cpp$")
  set(fuzzers ${all})
  list(FILTER fuzzers INCLUDE REGEX "_fuzz\\.cpp$")
  list(FILTER fuzzers EXCLUDE REGEX "/testdata/")

  foreach(file ${A_ALONE})
    if(NOT EXISTS ${dir}/${file})
      message(FATAL_ERROR "torvane_component(${name}): ALONE names ${file}, which is not in ${dir}")
    endif()
    set_source_files_properties(${dir}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  foreach(entry ${A_APART})
    if(IS_DIRECTORY ${dir}/${entry})
      set(apart ${srcs})
      list(FILTER apart INCLUDE REGEX "^${dir}/${entry}/")
    elseif(EXISTS ${dir}/${entry})
      set(apart ${dir}/${entry})
    else()
      message(FATAL_ERROR "torvane_component(${name}): APART names ${entry}, which is not in ${dir}")
    endif()
    set_source_files_properties(${apart} PROPERTIES TORVANE_UNITY_APART ON)
  endforeach()

  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    torvane_unity(${name} ${srcs})
    if(A_PCH)
      target_precompile_headers(${name} PRIVATE ${A_PCH})
    elseif(A_PCH_FROM)
      target_precompile_headers(${name} REUSE_FROM ${A_PCH_FROM})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()

  if(TORVANE_TESTS AND support)
    add_library(${name}_test_support STATIC ${support})
    target_link_libraries(${name}_test_support PUBLIC ${name} ${A_TEST_DEPS} GTest::gtest GTest::gmock)
    target_compile_options(${name}_test_support PRIVATE ${TORVANE_TEST_OPTIMIZE} ${TORVANE_TEST_DEBUG})
  endif()

  if(TORVANE_TESTS AND tests)
    # torvane_test_main (testing/test_main.cc) gives every program a home of
    # its own and clears the machine's credentials before the tests run.
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE torvane_test_main ${name} ${A_TEST_DEPS} GTest::gtest GTest::gmock)
    if(support)
      target_link_libraries(${name}_tests PRIVATE ${name}_test_support)
    endif()
    torvane_test_options(${name}_tests ${tests})
    torvane_link_fast(${name}_tests)
    if(A_PCH)
      target_precompile_headers(${name}_tests PRIVATE ${A_PCH} ${TORVANE_TEST_PCH} ${A_TEST_PCH})
    elseif(A_PCH_FROM AND TARGET ${A_PCH_FROM}_tests)
      target_precompile_headers(${name}_tests REUSE_FROM ${A_PCH_FROM}_tests)
    endif()
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      # Tests run in the source root; the built program is found through
      # TORVANE_BINARY_DIR (one variable: the property takes no list here).
      PROPERTIES ENVIRONMENT "TORVANE_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endif()

  if(TORVANE_BENCHMARKS AND benches)
    add_executable(${name}_bench ${benches})
    target_link_libraries(${name}_bench PRIVATE ${name} ${A_TEST_DEPS} benchmark::benchmark benchmark::benchmark_main)
  endif()

  if(TORVANE_FUZZ)
    foreach(fuzzer ${fuzzers})
      torvane_fuzz_target(${fuzzer} ${name} ${A_TEST_DEPS})
    endforeach()
  endif()
endfunction()

# torvane_fuzz_target(SOURCE LIBRARY [DEPS...])
#
# One fuzz program per UNIT_fuzz.cpp, named UNIT_fuzz and written to
# ${PROJECT_BINARY_DIR}/fuzz/. The source defines LLVMFuzzerTestOneInput;
# libFuzzer supplies main. Its seed corpus lives in testing/fuzz/corpus/UNIT/
# (UNIT without "_fuzz").
# Every fuzz program joins the target "fuzz".
function(torvane_fuzz_target source library)
  get_filename_component(unit ${source} NAME_WE)
  if(TARGET ${unit})
    message(FATAL_ERROR "two fuzz targets are named ${unit}: ${source}")
  endif()
  add_executable(${unit} ${source})
  target_link_libraries(${unit} PRIVATE ${library} ${ARGN})
  target_link_options(${unit} PRIVATE -fsanitize=fuzzer)
  torvane_link_fast(${unit})
  set_target_properties(${unit} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  if(NOT TARGET fuzz)
    add_custom_target(fuzz)
  endif()
  add_dependencies(fuzz ${unit})
endfunction()

# Heavy headers shared by every component's precompiled header.
set(TORVANE_COMMON_PCH <string> <vector> <map> <memory> <optional> <expected> <functional> <nlohmann/json.hpp>)
# What nearly every test file includes on top: gtest, gmock and the fakes
# and helpers of testing/ that the tests of every component use.
set(TORVANE_TEST_PCH <gtest/gtest.h> <gmock/gmock.h> <filesystem> <mutex> <thread>
    ${PROJECT_SOURCE_DIR}/testing/fake_clock.h ${PROJECT_SOURCE_DIR}/testing/log_capture.h
    ${PROJECT_SOURCE_DIR}/testing/fakecloud/fakecloud.h)

set(TORVANE_TEST_OPTIMIZE "-O0" CACHE STRING
    "Optimisation of the test programs' own sources (the code under test keeps the build type's)")
# Line tables only for the test programs' own sources (a failure's stack
# still names file and line; the full debug records cost a quarter of a test
# file's compile time). A Debug build keeps the full records.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(torvane_test_debug_default "")
else()
  set(torvane_test_debug_default "-g1")
endif()
set(TORVANE_TEST_DEBUG "${torvane_test_debug_default}" CACHE STRING
    "Debug-information level of the test programs' own sources (empty: the build type's)")

option(TORVANE_UNITY "Compile the units of a library or test program in batches (unity build)" ON)
set(TORVANE_UNITY_BATCH 32 CACHE STRING "Most units to a batch in a unity build, on average")

# torvane_unity(TARGET SOURCES...): compiles SOURCES of TARGET in unity
# batches of TORVANE_UNITY_BATCH files or half as many, on average. A file's
# batch is fixed by a hash of its path among K batches, K the smallest power
# of two that keeps the average that small: adding a file changes only its
# own batch (and rebuilds only that one), and when K doubles every batch
# splits in two, so files that did not share a batch never come to share one.
#
# Before a batch is formed, cmake/unity-clashes.awk reads its files: one that
# declares a file-local name that an earlier file of the batch declares too
# (or that it cannot read) compiles on its own, with a line in cmake's output
# that names the clash. So a new file, or two files that first meet after a
# merge, never break the build by sharing a batch; the line says which name
# to give after the file's type so that the file is batched again.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/cmake/unity-clashes.awk)
function(torvane_unity target)
  if(NOT TORVANE_UNITY)
    return()
  endif()
  # GCC takes a batch's files for headers, and warns of every class of ours
  # in a named namespace that holds a type of an anonymous one, which is a
  # fault in a header that several units include, not in a source file.
  # (On every target, batched or not, so that precompiled headers shared
  # between targets see the same options.)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  # The files compiled on their own count too, so that moving one out of
  # the batches moves no other.
  list(LENGTH ARGN n)
  math(EXPR want "(${n} + ${TORVANE_UNITY_BATCH} - 1) / ${TORVANE_UNITY_BATCH}")
  set(k 1)
  while(k LESS want)
    math(EXPR k "${k} * 2")
  endwhile()
  set(batches)
  foreach(f ${ARGN})
    get_source_file_property(alone ${f} SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      continue()
    endif()
    get_source_file_property(apart ${f} TORVANE_UNITY_APART)
    if(apart)
      set(batch apart)
    else()
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
      string(MD5 hash "${rel}")
      string(SUBSTRING ${hash} 0 7 head)
      math(EXPR batch "0x${head} % ${k}")
    endif()
    list(APPEND batch${batch} ${f})
    list(APPEND batches ${batch})
  endforeach()
  if(NOT batches)
    return()
  endif()
  list(REMOVE_DUPLICATES batches)
  set(batched 0)
  foreach(batch ${batches})
    set(files ${batch${batch}})
    list(SORT files)
    execute_process(COMMAND awk -f ${PROJECT_SOURCE_DIR}/cmake/unity-clashes.awk ${files}
                    OUTPUT_VARIABLE clashes RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "torvane_unity(${target}): cmake/unity-clashes.awk failed (${rc})")
    endif()
    string(REPLACE "\n" ";" clashes "${clashes}")
    foreach(clash ${clashes})
      string(REPLACE "\t" ";" clash "${clash}")
      list(GET clash 0 file)
      list(GET clash 1 name)
      list(GET clash 2 other)
      list(REMOVE_ITEM files ${file})
      set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
      if(name STREQUAL "?")
        message(STATUS "Unity build: ${rel} compiles on its own: its braces or literals could not be read")
      else()
        file(RELATIVE_PATH other ${PROJECT_SOURCE_DIR} ${other})
        message(STATUS "Unity build: ${rel} compiles on its own: ${other}, in its batch, declares ${name} too "
                       "(a file-local name after the file's type batches it again)")
      endif()
    endforeach()
    # A batch is read again when one of its files changes, so that an edit
    # that makes a clash moves its file out in an incremental build too.
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${batch${batch}})
    list(LENGTH files count)
    math(EXPR batched "${batched} + ${count}")
    foreach(f ${files})
      set_source_files_properties(${f} PROPERTIES UNITY_GROUP "batch${batch}")
    endforeach()
  endforeach()
  if(batched LESS 2)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# torvane_test_options(TARGET SOURCES...): how a test program's own sources
# compile (the same for every test program, so that they can share
# precompiled headers).
function(torvane_test_options target)
  target_compile_options(${target} PRIVATE ${TORVANE_TEST_OPTIMIZE} ${TORVANE_TEST_DEBUG})
  torvane_unity(${target} ${ARGN})
endfunction()

# torvane_protos(TARGET DIR)
#
# Generates the C++ messages and gRPC stubs of every .proto under DIR with
# protoc and grpc_cpp_plugin, and builds them into the static library TARGET.
# Imports are resolved from the source root, so a file imports another as
# "cli/pkg/kesh/iamadmin/x.proto" and its C++ header is included the same way
# ("cli/pkg/kesh/iamadmin/x.pb.h", "....grpc.pb.h"). Link TARGET into every
# library that uses the messages: the component that owns them and the test
# fakes that serve them.
#
# The messages are generated for the lite runtime (optimize_for =
# LITE_RUNTIME in every file): the full runtime registers and parses every
# file's descriptor at every start of the program, a sixth of the time
# `torvanecli version` takes. Test fakes that print a message read the
# files' descriptor sets instead (ProtoText in testing/fakegrpc), which the
# same step writes beside the code (NAME.desc for NAME.proto); the target's
# TORVANE_DESCRIPTOR_SETS property lists them.
function(torvane_protos target dir)
  find_program(TORVANE_GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
  file(GLOB_RECURSE protos CONFIGURE_DEPENDS ${dir}/*.proto)
  list(FILTER protos EXCLUDE REGEX "/testdata/")
  set(out ${PROJECT_BINARY_DIR}/proto)
  set(srcs)
  set(descs)
  foreach(proto ${protos})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${proto})
    string(REGEX REPLACE "\\.proto$" "" stem ${rel})
    set(gen ${out}/${stem}.pb.cc ${out}/${stem}.pb.h ${out}/${stem}.grpc.pb.cc ${out}/${stem}.grpc.pb.h
            ${out}/${stem}.desc)
    add_custom_command(
      OUTPUT ${gen}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND protobuf::protoc -I ${PROJECT_SOURCE_DIR} --cpp_out=${out} --grpc_out=${out}
              --plugin=protoc-gen-grpc=${TORVANE_GRPC_CPP_PLUGIN}
              --descriptor_set_out=${out}/${stem}.desc --include_imports ${rel}
      DEPENDS ${proto} protobuf::protoc
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      COMMENT "Generating C++ from ${rel}"
      VERBATIM)
    list(APPEND srcs ${out}/${stem}.pb.cc ${out}/${stem}.grpc.pb.cc)
    list(APPEND descs ${out}/${stem}.desc)
  endforeach()
  add_library(${target} STATIC ${srcs})
  set_target_properties(${target} PROPERTIES TORVANE_DESCRIPTOR_SETS "${descs}")
  # Generated code is not ours to keep warning-free.
  target_compile_options(${target} PRIVATE -w)
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC torvane_rpc)
endfunction()
