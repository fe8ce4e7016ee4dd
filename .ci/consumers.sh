#!/usr/bin/env bash
# Builds and installs the project into a temporary prefix, static and shared,
# and builds users against the installed package the ways users do: a C and a
# C++ program through find_package(bwts) and through pkg-config, and a plain
# "cc main.c -lbwts". Checks that the shared library exports only the bwts_
# entry points, that the installed program runs and that the man page renders.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/bwts-consumers-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "consumers: $*" >&2; exit 1; }

for kind in static shared; do
  shared=OFF
  [ "$kind" = shared ] && shared=ON
  echo "== $kind library"
  build=$work/build-$kind prefix=$work/prefix-$kind
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBWTS_BUILD_TESTS=OFF \
    -DBUILD_SHARED_LIBS=$shared >/dev/null
  cmake --build "$build" -j2 >/dev/null
  cmake --install "$build" --prefix "$prefix" >/dev/null
  lib=$(dirname "$(find "$prefix" -name 'libbwts.*' | head -n 1)")
  [ -d "$lib" ] || fail "no library installed under $prefix"

  if [ "$kind" = shared ]; then
    so=$(readlink -f "$lib/libbwts.so")
    soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = libbwts.so.1 ] || fail "soname is '$soname', not libbwts.so.1"
    exported=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | LC_ALL=C sort | tr '\n' ' ')
    # The older names and their _ex forms, and nothing else.
    want="$(echo \
      bwts_collection_forward bwts_collection_forward64 bwts_collection_forward64_ex \
      bwts_collection_forward64_mt bwts_collection_forward64_mt_progress \
      bwts_collection_forward_ex bwts_collection_forward_mt bwts_collection_forward_mt_progress \
      bwts_collection_forward_u32_ex bwts_collection_inverse bwts_collection_inverse64 \
      bwts_collection_inverse64_ex bwts_collection_inverse64_mt \
      bwts_collection_inverse64_mt_progress bwts_collection_inverse_ex \
      bwts_collection_inverse_mt bwts_collection_inverse_mt_progress \
      bwts_collection_inverse_u32_ex bwts_forward bwts_forward64 bwts_forward64_ex \
      bwts_forward64_mt bwts_forward64_mt_progress bwts_forward64_progress bwts_forward_ex \
      bwts_forward_mt bwts_forward_mt_progress bwts_forward_progress bwts_forward_u32 \
      bwts_forward_u32_ex bwts_forward_u32_mt bwts_forward_u32_mt_progress bwts_inverse \
      bwts_inverse64 bwts_inverse64_ex bwts_inverse64_mt bwts_inverse64_mt_progress \
      bwts_inverse_ex bwts_inverse_mt bwts_inverse_mt_progress bwts_inverse_progress \
      bwts_inverse_u32 bwts_inverse_u32_ex bwts_inverse_u32_mt bwts_inverse_u32_mt_progress \
      bwts_version)"
    [ "$exported" = "$want " ] ||
      fail "the shared library exports: $exported"
    echo "exports: $exported"
  fi

  # The installed program finds its library and transforms.
  [ "$(printf banana | "$prefix/bin/bwts" -e | "$prefix/bin/bwts" -d)" = banana ] ||
    fail "installed program does not round-trip"
  man_out=$(MANWIDTH=80 man -l "$prefix/share/man/man1/bwts.1" 2>&1 >/dev/null)
  [ -z "$man_out" ] || fail "man page: $man_out"

  # find_package
  cmake -S tests/consumer -B "$work/find-$kind" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/find-$kind" -j2 >/dev/null
  for exe in consumer_c consumer_cpp; do
    LD_LIBRARY_PATH=$lib "$work/find-$kind/$exe" || fail "find_package $exe"
  done

  # pkg-config, with nothing but what the .pc file says
  export PKG_CONFIG_PATH=$lib/pkgconfig
  static_flag=
  [ "$kind" = static ] && static_flag=--static
  pc=$(pkg-config $static_flag --cflags --libs bwts)
  [ "$(pkg-config --modversion bwts)" = "$(sed -n 's/^#define BWTS_VERSION_STRING "\(.*\)"/\1/p' include/bwts.h)" ] ||
    fail "pkg-config version differs from the header"
  # shellcheck disable=SC2086
  gcc -std=c99 -Wall -Wextra -pedantic-errors tests/consumer/consumer.c $pc -o "$work/pc-c-$kind"
  # shellcheck disable=SC2086
  g++ -std=c++17 -Wall -Wextra tests/consumer/consumer.cpp $pc -o "$work/pc-cpp-$kind"
  LD_LIBRARY_PATH=$lib "$work/pc-c-$kind" || fail "pkg-config C consumer"
  LD_LIBRARY_PATH=$lib "$work/pc-cpp-$kind" || fail "pkg-config C++ consumer"
  unset PKG_CONFIG_PATH

  # The plainest use: a C compiler and -lbwts, no C++ runtime named.
  gcc tests/consumer/consumer.c -I"$prefix/include" -L"$lib" -lbwts -o "$work/plain-$kind"
  LD_LIBRARY_PATH=$lib "$work/plain-$kind" || fail "gcc main.c -lbwts"
  echo "ok: find_package, pkg-config and gcc -lbwts, C and C++"
done
