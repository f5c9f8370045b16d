# The release program: the hardening of the normal build and the program's
# install step.
#
# Hardening. The normal build compiles and links every unit and program the
# way Debian builds its own (dpkg-buildflags with every hardening feature):
# - position-independent executables (-fPIE, -pie), which the loader places
#   at a random address;
# - full RELRO and immediate binding (-z relro -z now): every imported
#   function is bound at start and the tables the loader filled are made
#   read-only before main;
# - a non-executable stack (-z noexecstack, also for an object that does
#   not say);
# - -fstack-protector-strong, -fstack-clash-protection, and
#   -fcf-protection where the compiler offers it (x86);
# - _FORTIFY_SOURCE=2 (Debian's level) wherever the code is optimised: at
#   -O0 it checks nothing and the C library warns, so a Debug build goes
#   without.
# Every unit also records its switches (-frecord-gcc-switches: a few hundred
# bytes in .GCC.command.line, which stripping keeps), so that
# scripts/check-hardening.sh can tell from the program how its units were
# compiled; the test torvanecli_hardening runs it on the built program and
# the install test on the installed one. TORVANE_HARDENED says whether all
# of this is on.
# The sanitizer and fuzz builds keep their own flags: they are for finding
# faults, not for shipping, and _FORTIFY_SOURCE's checking copies of the
# string functions would take calls away from the sanitizers' interceptors.
set(TORVANE_HARDENED OFF)
if(NOT TORVANE_SANITIZE AND NOT TORVANE_FUZZ)
  include(CheckCXXCompilerFlag)
  set(hardening -fPIE -fstack-protector-strong -frecord-gcc-switches)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "TORVANE_HAVE${flag}" have)
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      list(APPEND hardening ${flag})
    endif()
  endforeach()
  add_compile_options(${hardening})
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro,-z,now LINKER:-z,noexecstack
                   $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(TORVANE_HARDENED ON)
  endif()
endif()

# torvane_release_program(TARGET [DESTINATION DIR]): TARGET is linked as a
# release program (torvane_static_program) and installed:
#
#   cmake --install BUILD --prefix PREFIX
#
# puts it, stripped, in PREFIX/bin (or PREFIX/DIR), with its debug
# information in .debug/NAME.debug beside it (compressed), which its
# .gnu_debuglink names, so a debugger finds it. The two files are made from
# the built program at the first install after it changed
# (cmake/InstallProgram.cmake), in BUILD/release/.
include(GNUInstallDirs)
function(torvane_release_program target)
  cmake_parse_arguments(A "" "DESTINATION" "" ${ARGN})
  if(NOT A_DESTINATION)
    set(A_DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  torvane_static_program(${target})
  find_program(TORVANE_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy REQUIRED)
  install(CODE "
    set(TORVANE_INSTALL_PROGRAM \"$<TARGET_FILE:${target}>\")
    set(TORVANE_INSTALL_STAGE \"${PROJECT_BINARY_DIR}/release\")
    set(TORVANE_INSTALL_BINDIR \"${A_DESTINATION}\")
    set(TORVANE_OBJCOPY \"${TORVANE_OBJCOPY}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallProgram.cmake\")")
endfunction()
