#!/bin/sh
# check_no_throw.sh NM OBJECT...: fails when an object refers to a symbol that
# throws or catches a C++ exception: the allocating operator new and new[]
# (not their nothrow forms), the standard library's __throw_ helpers, and the
# ABI's throw, catch, rethrow and unwind-resume entries and personality
# routines (size_t is unsigned long on Linux, unsigned long long on Windows;
# GCC for Windows unwinds C++ exceptions through SEH).
nm=$1
shift
status=0
for object in "$@"; do
  found=$("$nm" -u "$object" | awk '{print $NF}' | grep -E \
    '^(_Zn[wa][my](St11align_val_t)?|_ZSt[0-9]+__throw_.*|__cxa_(allocate_exception|throw|begin_catch|end_catch|rethrow)|_Unwind_Resume|__gxx_personality_(v0|seh0))$')
  if [ -n "$found" ]; then
    echo "$object refers to: $(echo $found)"
    status=1
  fi
done
[ $status -eq 0 ] && echo "checked $# objects: none refers to anything that throws"
exit $status
