# console_compiler_call(var lang): the compiler of `lang` (C or CXX) as the
# build calls it, with what chooses its target (a cross clang's --target
# and the system root), for the tools and checks that run it themselves.
function(console_compiler_call var lang)
  set(call ${CMAKE_${lang}_COMPILER})
  if(CMAKE_${lang}_COMPILER_TARGET)
    list(APPEND call --target=${CMAKE_${lang}_COMPILER_TARGET})
  endif()
  if(CMAKE_SYSROOT)
    list(APPEND call --sysroot=${CMAKE_SYSROOT})
  endif()
  set(${var} ${call} PARENT_SCOPE)
endfunction()
