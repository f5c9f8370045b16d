execute_process(COMMAND git -C ${SRC} rev-parse HEAD OUTPUT_VARIABLE commit
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT commit MATCHES "^[0-9a-f]+$")
  set(commit "0000000000000000000000000000000000000000")
endif()
# The build date follows the commit, so that an unchanged tree gives the same
# record (and no rebuild); outside git it is the time of the build.
execute_process(COMMAND git -C ${SRC} show -s --format=%ct HEAD OUTPUT_VARIABLE ct
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc2)
if(rc2 EQUAL 0 AND ct MATCHES "^[0-9]+$")
  set(ENV{SOURCE_DATE_EPOCH} ${ct})
endif()
string(TIMESTAMP date "%Y-%m-%dT%H:%M:%SZ" UTC)
set(content "// Generated at build time.\n#pragma once\n#define TORVANE_GIT_COMMIT \"${commit}\"\n#define TORVANE_BUILD_DATE \"${date}\"\n#define TORVANE_GOOS \"${GOOS}\"\n#define TORVANE_GOARCH \"${GOARCH}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUT} "${content}")
endif()
