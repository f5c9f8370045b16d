# The version record is fixed at build time: the commit and build date are
# regenerated on every build, and the file is rewritten only when they change.
string(TOLOWER "${CMAKE_SYSTEM_NAME}" TORVANE_GOOS)
set(TORVANE_GOARCH "${CMAKE_SYSTEM_PROCESSOR}")
if(TORVANE_GOARCH MATCHES "^(x86_64|AMD64|amd64)$")
  set(TORVANE_GOARCH amd64)
elseif(TORVANE_GOARCH MATCHES "^(aarch64|arm64|ARM64)$")
  set(TORVANE_GOARCH arm64)
endif()
set(TORVANE_VERSION_FILE ${PROJECT_BINARY_DIR}/generated/torvane_build_info.h)
add_custom_target(torvane_version_info
  BYPRODUCTS ${TORVANE_VERSION_FILE}
  COMMAND ${CMAKE_COMMAND} -DOUT=${TORVANE_VERSION_FILE} -DSRC=${PROJECT_SOURCE_DIR}
          -DGOOS=${TORVANE_GOOS} -DGOARCH=${TORVANE_GOARCH} -P ${PROJECT_SOURCE_DIR}/cmake/GenVersion.cmake
  COMMENT "Stamping build information")
