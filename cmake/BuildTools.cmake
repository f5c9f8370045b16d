# Tools that make the build cheaper when the machine has them, never needed:
# a build without them gives the same programs (see
# docs/design/build-cost.md).
#
# - ccache: the compiler runs under it when it is installed and no launcher
#   was given (-DCMAKE_CXX_COMPILER_LAUNCHER=... replaces it;
#   -DTORVANE_CCACHE=OFF turns it off).
# - mold: the test programs (torvane_link_fast) link with it when it is
#   installed (-DTORVANE_MOLD=OFF turns it off). The shipped program keeps
#   the system linker and the options cmake/Linking.cmake gives it.

option(TORVANE_CCACHE "Compile under ccache when it is installed" ON)
if(TORVANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(TORVANE_CCACHE_PROGRAM ccache)
  if(TORVANE_CCACHE_PROGRAM)
    # Units take their precompiled headers through -include, which ccache
    # caches once it may ignore the headers' time macros and definitions.
    set(launcher env CCACHE_SLOPPINESS=pch_defines,time_macros ${TORVANE_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  endif()
endif()

option(TORVANE_MOLD "Link the test programs with mold when it is installed" ON)
set(torvane_mold_flag "")
if(TORVANE_MOLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=mold" TORVANE_HAVE_MOLD)
  if(TORVANE_HAVE_MOLD)
    set(torvane_mold_flag "-fuse-ld=mold")
  endif()
endif()

# torvane_link_fast(TARGET): links the executable TARGET, a program that is
# never shipped (a test program, a fuzz program, a stand-in), with mold
# when it is there, at a fixed address and with its imports bound when first
# called. CTest starts such programs some fifteen thousand times a run (one
# process per test, the sweeps' drivers and stand-ins), and a
# position-independent program with immediate binding spends about a third
# of a short command's processor time in the loader: relocating its tables'
# pointers, copying the pages that hold them, and resolving every import.
# The shipped program keeps both mitigations (cmake/Release.cmake).
function(torvane_link_fast target)
  if(torvane_mold_flag)
    target_link_options(${target} PRIVATE ${torvane_mold_flag})
  endif()
  target_link_options(${target} PRIVATE -no-pie LINKER:-z,lazy)
endfunction()
