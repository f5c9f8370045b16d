# Install step of a release program (torvane_release_program in
# cmake/Release.cmake), run by `cmake --install`. Given
#   TORVANE_INSTALL_PROGRAM  the built program
#   TORVANE_INSTALL_STAGE    where its stripped copy and debug file are kept
#   TORVANE_INSTALL_BINDIR   the programs' directory below the prefix
#   TORVANE_OBJCOPY          objcopy
# it makes STAGE/NAME (stripped, with a .gnu_debuglink) and
# STAGE/.debug/NAME.debug (the debug sections, compressed) when the program
# is newer than they are, and installs both under the prefix (DESTDIR
# honoured). The link holds the debug file's CRC, so the program is stripped
# after the debug file is final; each is written to a temporary name first,
# so an interrupted install leaves no half-made file to be taken as current.
get_filename_component(name "${TORVANE_INSTALL_PROGRAM}" NAME)
set(stripped "${TORVANE_INSTALL_STAGE}/${name}")
set(debug "${TORVANE_INSTALL_STAGE}/.debug/${name}.debug")

function(torvane_objcopy)
  execute_process(COMMAND "${TORVANE_OBJCOPY}" ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy ${ARGN}: ${err}")
  endif()
endfunction()

if(NOT EXISTS "${stripped}" OR NOT EXISTS "${debug}" OR "${TORVANE_INSTALL_PROGRAM}" IS_NEWER_THAN "${stripped}")
  message(STATUS "Splitting the debug information off ${TORVANE_INSTALL_PROGRAM}")
  file(MAKE_DIRECTORY "${TORVANE_INSTALL_STAGE}/.debug")
  file(REMOVE "${stripped}" "${debug}")
  torvane_objcopy(--only-keep-debug --compress-debug-sections=zlib
                  "${TORVANE_INSTALL_PROGRAM}" "${debug}.tmp")
  file(RENAME "${debug}.tmp" "${debug}")
  # The link is made from the debug file's final name: only its base name is
  # recorded.
  torvane_objcopy(--strip-all "--add-gnu-debuglink=${debug}" "${TORVANE_INSTALL_PROGRAM}" "${stripped}.tmp")
  file(RENAME "${stripped}.tmp" "${stripped}")
endif()

file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TORVANE_INSTALL_BINDIR}" TYPE PROGRAM FILES "${stripped}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TORVANE_INSTALL_BINDIR}/.debug" TYPE FILE FILES "${debug}")
