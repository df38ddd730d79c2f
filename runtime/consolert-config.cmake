# The installed console runtime: the target consolert::consolert (the static
# library, its public headers and everything a program on it needs to
# compile and link: linking it is enough) and add_console_program().
include(${CMAKE_CURRENT_LIST_DIR}/consolert-targets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ConsoleProgram.cmake)
