# The release archives (tools/dist.sh): the `dist` target of a Linux build,
#
#   cmake --workflow --preset dist        # build/dist/dist/
#
# makes the source archive, the Windows archive (from a cross build of the
# programs in <build>/windows) and the Linux archive of this build's
# programs, with SHA256SUMS. The Linux programs are those of the build the
# target belongs to: the dist preset chooses which build that is.
set(CONSOLE_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
list(JOIN CONSOLE_PROGRAMS " " _console_programs)
add_custom_target(dist
  COMMAND bash ${PROJECT_SOURCE_DIR}/tools/dist.sh
    --source ${PROJECT_SOURCE_DIR}
    --out ${CONSOLE_DIST_DIR}
    --version ${PROJECT_VERSION}
    --default-epoch ${CONSOLE_RELEASE_EPOCH}
    --programs "${_console_programs}"
    --linux-bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    --linux-cxx ${CMAKE_CXX_COMPILER}
    --man ${CMAKE_BINARY_DIR}/man
    --windows-build ${CMAKE_BINARY_DIR}/windows
    --cmake ${CMAKE_COMMAND}
    --generator ${CMAKE_GENERATOR}
  DEPENDS ${CONSOLE_PROGRAMS}
  COMMENT "Making the release archives in ${CONSOLE_DIST_DIR}"
  USES_TERMINAL
  VERBATIM)
unset(_console_programs)
