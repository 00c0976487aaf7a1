#!/bin/sh
# The shared library's dynamic symbol table defines Manypath and ManypathArray
# and nothing else.
set -eu
lib=$1
defined=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
expected="Manypath ManypathArray "
if [ "$defined" != "$expected" ]; then
  echo "exported symbols of $lib: '$defined', expected '$expected'" >&2
  exit 1
fi
echo "exports: $defined"
