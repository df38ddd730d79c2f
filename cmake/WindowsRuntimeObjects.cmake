# The C runtime's objects without their debug information, for the Windows
# build. MinGW-w64 builds its start code (crt2.o: __tmainCRTStartup and
# mainCRTStartup of crtexe.c, dllcrt2.o for a DLL) and its libraries
# (libmingw32, libmingwex, libmsvcrt or libucrt, winpthreads, the import
# libraries) with -g. Linked as they are, their DWARF lands in the program,
# and the lines of a fault report below the main routine would name
# crtexe.c: the reports name the program's own routines, nothing else.
#
# The compiler driver is asked what it links (-###, for a program and for a
# DLL); each start object and library of that list that carries DWARF is
# copied without it (objcopy --strip-debug) into <build>/runtime-objects,
# and -B and -L put that folder before the toolchain's own. The code, the
# unwind tables and the symbols are untouched. A copy is made again when
# its original is newer.
function(console_runtime_objects_without_debug_info)
  set(dir ${CMAKE_BINARY_DIR}/runtime-objects)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/probe.o "")
  set(objects "")
  set(libraries "")
  set(search "")
  # The driver as the build calls it: its target, system root and link flags.
  console_compiler_call(driver_call CXX)
  separate_arguments(link_flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
  list(REMOVE_ITEM link_flags -static)
  foreach(kind -static -shared)
    execute_process(COMMAND ${driver_call} ${link_flags} ${kind} "-###" probe.o -o probe.out
      WORKING_DIRECTORY ${dir} ERROR_VARIABLE driver OUTPUT_VARIABLE ignored RESULT_VARIABLE failed)
    if(failed)
      message(WARNING "${CMAKE_CXX_COMPILER} -### failed: the C runtime's debug information stays in the programs")
      return()
    endif()
    string(REGEX MATCHALL "[^ \t\r\n\"']+" words "${driver}")
    set(next_is_dir OFF)
    foreach(word IN LISTS words)
      if(next_is_dir)
        list(APPEND search ${word})
        set(next_is_dir OFF)
      elseif(word STREQUAL "-L")
        set(next_is_dir ON)
      elseif(word MATCHES "^-L(.+)$")
        list(APPEND search ${CMAKE_MATCH_1})
      elseif(word MATCHES "^-l(.+)$")
        list(APPEND libraries ${CMAKE_MATCH_1})
      elseif(word MATCHES "\\.o$" AND NOT word MATCHES "probe\\.o$" AND EXISTS ${word})
        list(APPEND objects ${word})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES objects)
  # winpthread, which the C++ runtime's threads take by either name.
  list(APPEND libraries pthread winpthread)
  list(REMOVE_DUPLICATES libraries)
  list(REMOVE_DUPLICATES search)
  set(files ${objects})
  foreach(library IN LISTS libraries)
    foreach(d IN LISTS search)
      if(EXISTS ${d}/lib${library}.a)
        list(APPEND files ${d}/lib${library}.a)
        break()
      endif()
    endforeach()
  endforeach()
  set(copied "")
  foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    set(copy ${dir}/${name})
    if(NOT EXISTS ${copy} OR ${file} IS_NEWER_THAN ${copy})
      execute_process(COMMAND ${CMAKE_OBJDUMP} -h ${file} OUTPUT_VARIABLE sections ERROR_QUIET)
      if(sections MATCHES "\\.debug_info")
        execute_process(COMMAND ${CMAKE_OBJCOPY} --strip-debug ${file} ${copy} RESULT_VARIABLE failed)
        if(failed)
          file(REMOVE ${copy})
          message(WARNING "${CMAKE_OBJCOPY} --strip-debug ${file} failed: its debug information stays in the programs")
        endif()
      endif()
    endif()
    if(EXISTS ${copy})
      list(APPEND copied ${name})
    endif()
  endforeach()
  file(REMOVE ${dir}/probe.o)
  list(JOIN copied " " copied)
  message(STATUS "The C runtime's objects without their debug information: ${copied}")
  add_link_options(-B${dir}/ -L${dir})
endfunction()
