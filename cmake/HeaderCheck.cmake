# The target `header_check` (not part of a normal build; CI builds it):
# every header of the tree compiled on its own. Each header gets a generated
# unit that includes it and nothing else, compiled without precompiled
# headers and outside the unity batches, so a header that uses what it does
# not include (a type it only has declared, a standard header that the
# precompiled header or an earlier file of a batch brought in) fails there,
# not in the first unit that includes it first.
#
# A header whose own unit includes it first (x.h, first in x.cpp, a unit of
# the program) is left to that unit: the program's build with every unit on
# its own (scripts/check-builds.sh) compiles it alone there, and checking it
# twice would cost as much again. That leaves the headers without a unit of
# their own and the tests' headers (under testing/, *_test.h,
# *_test_support.h, checked when the tests are built), a fifth of them.
#
# The units take every library's include directories and definitions, and
# compile at -O0 without debug information: only the header's own text is
# checked.
#
#   cmake --build build --target header_check
function(torvane_header_check)
  set(headers)
  foreach(component platform testing provider bridge packagetool cli)
    if(component STREQUAL "testing" AND NOT TORVANE_TESTS)
      continue()
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${component}/*.h)
    list(APPEND headers ${found})
  endforeach()
  list(FILTER headers EXCLUDE REGEX "/testdata/")
  if(NOT TORVANE_TESTS)
    list(FILTER headers EXCLUDE REGEX "(_test|_test_support)\\.h$")
  endif()

  set(units)
  foreach(header ${headers})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
    string(REGEX REPLACE "\\.h$" ".cpp" own ${header})
    if(EXISTS ${own} AND NOT rel MATCHES "^testing/|_test(_support)?\\.h$|_bench\\.h$|_fuzz\\.h$|/standin_routes[^/]*$")
      file(STRINGS ${own} includes REGEX "^#include ")
      list(GET includes 0 first)
      if(first STREQUAL "#include \"${rel}\"")
        continue()
      endif()
    endif()
    set(unit ${PROJECT_BINARY_DIR}/header_check/${rel}.cpp)
    # Written only when it changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${rel}\"\n" @ONLY)
    list(APPEND units ${unit})
  endforeach()

  # Every library of the tree, for the usage requirements (include
  # directories, definitions) that the headers rely on.
  set(libraries)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC|OBJECT|INTERFACE)_LIBRARY$")
        list(APPEND libraries ${target})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()

  add_library(header_check OBJECT EXCLUDE_FROM_ALL ${units})
  target_link_libraries(header_check PRIVATE ${libraries})
  # After every library: the generated headers (messages, version) exist.
  add_dependencies(header_check ${libraries})
  # No code to speak of is made: the build type's optimisation and debug
  # information would only cost time.
  target_compile_options(header_check PRIVATE -O0 -g0)
endfunction()
torvane_header_check()
