# How the program links its libraries.
#
# Start-up time is mostly the dynamic loader's: every shared library is mapped
# and its symbols looked up and relocated at every start, also for commands
# that never use it. So:
# - gRPC, protobuf, their abseil and RE2 (some 70 shared objects) and libfyaml
#   are linked from their static archives (Debian's -dev packages ship them),
#   everywhere.
# - libcurl and its 30 dependencies are not linked at all: the transport
#   loads it on the first request (platform/http/curl_library.*), so only
#   commands that talk HTTP pay for it. Its headers are still used.
# - The program itself (not the test programs) also takes OpenSSL, zlib and
#   the C++ runtime from their archives (torvane_static_program), which
#   leaves only the C library and libm to the loader. Nothing shared on its
#   link line uses OpenSSL, so none of OpenSSL's symbols is exported, and
#   the libcurl it loads later keeps to its own shared OpenSSL. Test programs
#   link cpp-httplib, a shared library built on the shared OpenSSL, so they
#   stay with that one.
# Each of these pays: linked shared instead, zlib, libfyaml, OpenSSL or the
# C++ runtime each cost the program 7, 11, 35 and 38 more page faults at
# every start (their own relocated tables, their symbol lookups: 420 in
# all), and with everything shared it takes 850 and starts in 4.4 times the
# time of `git --version` instead of 1.5. The price is that a security update of one of them reaches the
# program only when it is built again. -DTORVANE_STATIC_LIBS=OFF links all
# of them shared instead (the program then needs their runtime packages).
#
# torvane_rpc carries gRPC, protobuf and RE2; torvane_fyaml carries libfyaml;
# torvane_openssl and torvane_zlib the shared or (for the program) static
# OpenSSL and zlib; torvane_curl_headers carries libcurl's include
# directories, and TORVANE_CURL_SONAME the library's file name for the
# loader.
option(TORVANE_STATIC_LIBS
       "Link gRPC, protobuf, abseil, RE2, libfyaml, and for the program OpenSSL, zlib and the C++ runtime, from their static archives"
       ON)

# find_library that takes the static archive only; fails the configure step
# when the archive is missing.
function(torvane_find_archive var name)
  find_library(TORVANE_ARCHIVE_${name} NAMES lib${name}.a
               HINTS ${GRPCPP_STATIC_LIBRARY_DIRS} ${FYAML_STATIC_LIBRARY_DIRS} ${RE2_STATIC_LIBRARY_DIRS}
               NO_CACHE)
  if(NOT TORVANE_ARCHIVE_${name})
    message(FATAL_ERROR "lib${name}.a not found (scripts/install-deps.sh installs the -dev packages that ship it)")
  endif()
  set(${var} ${TORVANE_ARCHIVE_${name}} PARENT_SCOPE)
endfunction()

# Libraries that stay shared wherever a static list names them.
set(torvane_shared_libs ssl crypto z dl rt m atomic pthread)

function(torvane_static_group target)
  set(archives)
  set(shared)
  foreach(lib ${ARGN})
    if(lib IN_LIST torvane_shared_libs)
      list(APPEND shared ${lib})
    else()
      torvane_find_archive(path ${lib})
      list(APPEND archives ${path})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES archives)
  list(REMOVE_DUPLICATES shared)
  # For a program that takes OpenSSL and zlib from their archives, those go
  # into the group too: a linker that reads the line once, in order (GNU
  # ld), takes from an archive only what is missing when it gets there.
  set(static_extra)
  if("ssl" IN_LIST shared OR "crypto" IN_LIST shared)
    list(APPEND static_extra ${ssl_archive} ${crypto_archive})
  endif()
  if("z" IN_LIST shared)
    list(APPEND static_extra ${z_archive})
  endif()
  add_library(${target} INTERFACE)
  # One group, searched until nothing new is found: the archives' mutual
  # references need no particular order (GNU ld needs the group).
  if(static_extra)
    target_link_libraries(${target} INTERFACE
      "$<$<NOT:${torvane_static_program}>:$<LINK_GROUP:RESCAN,${archives}>>"
      "$<${torvane_static_program}:$<LINK_GROUP:RESCAN,${archives};${static_extra}>>")
  else()
    target_link_libraries(${target} INTERFACE "$<LINK_GROUP:RESCAN,${archives}>")
  endif()
  foreach(lib ${shared})
    if(lib STREQUAL "ssl" OR lib STREQUAL "crypto")
      target_link_libraries(${target} INTERFACE torvane_openssl)
    elseif(lib STREQUAL "z")
      target_link_libraries(${target} INTERFACE torvane_zlib)
    elseif(lib STREQUAL "pthread")
      target_link_libraries(${target} INTERFACE Threads::Threads)
    else()
      target_link_libraries(${target} INTERFACE ${lib})
    endif()
  endforeach()
endfunction()

# Shared, or static for a target whose TORVANE_STATIC_PROGRAM property is on
# (the property is read on the target being linked).
if(TORVANE_STATIC_LIBS)
  set(torvane_static_program "$<BOOL:$<TARGET_PROPERTY:TORVANE_STATIC_PROGRAM>>")
  torvane_find_archive(ssl_archive ssl)
  torvane_find_archive(crypto_archive crypto)
  torvane_find_archive(z_archive z)
else()
  set(torvane_static_program "0")
endif()
add_library(torvane_openssl INTERFACE)
# A static program takes the archives from torvane_rpc's group (below),
# which every such program links: named here as well, they would be read
# before the group that needs them.
# The shared ones are kept even where the linker drops libraries that
# nothing before them needs (--as-needed, Debian's default): their first
# mention may come before the archives that need them.
set(CMAKE_LINK_LIBRARY_USING_NO_AS_NEEDED "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_NO_AS_NEEDED_SUPPORTED TRUE)
add_library(torvane_zlib INTERFACE)
if(TORVANE_STATIC_LIBS)
  target_link_libraries(torvane_openssl INTERFACE
    "$<$<NOT:${torvane_static_program}>:$<LINK_LIBRARY:NO_AS_NEEDED,${OPENSSL_SSL_LIBRARY},${OPENSSL_CRYPTO_LIBRARY}>>")
  target_link_libraries(torvane_zlib INTERFACE "$<$<NOT:${torvane_static_program}>:$<LINK_LIBRARY:NO_AS_NEEDED,${ZLIB_LIBRARY}>>")
else()
  # Named as gRPC's own link flags name them, once, each after what needs it.
  target_link_libraries(torvane_openssl INTERFACE ${OPENSSL_SSL_LIBRARY} ${OPENSSL_CRYPTO_LIBRARY})
  target_link_libraries(torvane_zlib INTERFACE ${ZLIB_LIBRARY})
endif()
target_link_libraries(torvane_openssl INTERFACE ${CMAKE_DL_LIBS} Threads::Threads)
target_include_directories(torvane_openssl SYSTEM INTERFACE ${OPENSSL_INCLUDE_DIR})
target_include_directories(torvane_zlib SYSTEM INTERFACE ${ZLIB_INCLUDE_DIRS})

# torvane_static_program(TARGET): links the executable TARGET as described
# above. It is position-independent like every program of the build
# (cmake/Release.cmake), which leaves the loader some 45,000 addresses to
# relocate at every start: the tables of OpenSSL, gRPC and the provider's
# resource types hold pointers, and every page that holds one is copied
# (a page fault each, some 240 pages, nearly all of .data.rel.ro). The
# relocations themselves are packed (DT_RELR, -z pack-relative-relocs: 15 KB
# in place of 1 MB of relocation records to read), where the linker writes
# what the C library's loader asks for (below); what remains is the pages.
# Sanitizer and fuzz builds keep the shared C++ runtime, which their runtimes
# expect to interpose.
#
# The C library's allocator stays for malloc; operator new of up to 128 bytes
# takes blocks without a header from our small-block store
# (platform/memory/small_blocks.h, operator_new.cc, linked into these
# programs only): a loaded document's 80-byte map members and 32-byte texts,
# which the C library pads to 96 and 48, fit exactly, and the store grows in
# huge pages once it is large. It touches a few pages at start; jemalloc from
# its archive saved as much memory but touched some 90 more pages at every
# start (a tenth more processor time for `version`), and start-up is what
# every command pays.
function(torvane_static_program target)
  set_target_properties(${target} PROPERTIES TORVANE_STATIC_PROGRAM ON)
  if(NOT TORVANE_SANITIZE AND NOT TORVANE_FUZZ)
    if(TORVANE_STATIC_LIBS)
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/memory/operator_new.cc)
    set_property(GLOBAL APPEND PROPERTY TORVANE_PACKED_RELOCATION_PROGRAMS ${target})
  endif()
endfunction()

# Packed relative relocations need the loader of glibc 2.36 and a linker that
# marks the program as needing it (GNU ld does; mold 1.10 writes the table
# without the mark, and the loader then refuses the program). So they are
# tried on a small program linked as the build links (the -fuse-ld choice
# included, whichever file made it), and used only when that one runs. The
# test runs once the whole tree is configured, so that every link option is
# known.
function(torvane_pack_relocations)
  get_property(programs GLOBAL PROPERTY TORVANE_PACKED_RELOCATION_PROGRAMS)
  if(NOT programs)
    return()
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(options "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config}}")
  foreach(program ${programs})
    get_target_property(dir ${program} SOURCE_DIR)
    get_directory_property(dir_options DIRECTORY ${dir} LINK_OPTIONS)
    get_target_property(target_options ${program} LINK_OPTIONS)
    string(APPEND options " ${dir_options} ${target_options}")
  endforeach()
  string(REGEX MATCHALL "-fuse-ld=[A-Za-z0-9_.+/-]+" linkers "${options}")
  set(linker "")
  if(linkers)
    list(GET linkers -1 linker)
  endif()
  string(MAKE_C_IDENTIFIER "TORVANE_PACKED_RELOCATIONS_RUN${linker}" result)
  include(CheckCSourceRuns)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -pie -Wl,-z,relro,-z,now,-z,pack-relative-relocs ${linker})
  set(CMAKE_REQUIRED_QUIET ON)
  check_c_source_runs([[
    static int value;
    static int *const pointers[] = {&value, &value, &value};
    int main(void) { return *pointers[0] + *pointers[2]; }
  ]] ${result})
  if(${result})
    foreach(program ${programs})
      target_link_options(${program} PRIVATE LINKER:-z,pack-relative-relocs)
    endforeach()
  else()
    message(STATUS "Relative relocations are not packed: the linker (${linker}) does not write them for this C library")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL torvane_pack_relocations)

if(TORVANE_STATIC_LIBS)
  torvane_static_group(torvane_rpc ${GRPCPP_STATIC_LIBRARIES} protobuf re2 ${RE2_STATIC_LIBRARIES})
  target_include_directories(torvane_rpc SYSTEM INTERFACE ${GRPCPP_INCLUDE_DIRS} ${RE2_INCLUDE_DIRS}
                             ${Protobuf_INCLUDE_DIRS})
  target_compile_options(torvane_rpc INTERFACE ${RE2_CFLAGS_OTHER} ${GRPCPP_CFLAGS_OTHER})
  target_link_libraries(torvane_rpc INTERFACE Threads::Threads)

  torvane_static_group(torvane_fyaml ${FYAML_STATIC_LIBRARIES})
  target_include_directories(torvane_fyaml SYSTEM INTERFACE ${FYAML_INCLUDE_DIRS})
  target_compile_options(torvane_fyaml INTERFACE ${FYAML_CFLAGS_OTHER})
else()
  add_library(torvane_rpc INTERFACE)
  target_link_libraries(torvane_rpc INTERFACE PkgConfig::GRPCPP protobuf::libprotobuf PkgConfig::RE2
                        torvane_openssl torvane_zlib Threads::Threads)
  add_library(torvane_fyaml INTERFACE)
  target_link_libraries(torvane_fyaml INTERFACE PkgConfig::FYAML)
endif()

# libcurl's shared object by its versioned name (what a program linked with
# -lcurl would record), for the loader to open.
execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${CURL_LIBRARY} OUTPUT_VARIABLE curl_headers ERROR_QUIET)
string(REGEX MATCH "SONAME +([^ \n]+)" curl_soname_line "${curl_headers}")
set(TORVANE_CURL_SONAME "${CMAKE_MATCH_1}")
if(NOT TORVANE_CURL_SONAME)
  message(FATAL_ERROR "cannot read the SONAME of ${CURL_LIBRARY}")
endif()
add_library(torvane_curl_headers INTERFACE)
target_include_directories(torvane_curl_headers SYSTEM INTERFACE ${CURL_INCLUDE_DIRS})
target_link_libraries(torvane_curl_headers INTERFACE ${CMAKE_DL_LIBS})
