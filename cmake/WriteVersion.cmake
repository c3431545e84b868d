# Writes version.cpp with the version and the commit of the sources being built. Run at every
# build, so that a commit made after the last configure shows; the file is rewritten only when
# its text changes, so an unchanged commit rebuilds nothing.
# Takes SOURCE_DIR, INPUT, OUTPUT and PROJECT_VERSION.
execute_process(COMMAND git rev-parse --short HEAD WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE MORVEL_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT MORVEL_COMMIT)
  set(MORVEL_COMMIT unknown)
endif()
configure_file(${INPUT} ${OUTPUT} @ONLY)
