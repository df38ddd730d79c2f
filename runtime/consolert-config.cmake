# The installed console runtime: the target consolert::consolert (the static
# library and its public headers) and add_console_program().
include(${CMAKE_CURRENT_LIST_DIR}/consolert-targets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ConsoleProgram.cmake)
