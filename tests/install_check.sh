#!/bin/bash
# Installs the build into a scratch prefix and builds the example against it
# twice, with pkg-config and with find_package(ctlio), then runs both on the
# installed simulator with the installed demo rack.
set -euo pipefail
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" > /dev/null
libdir=$(dirname "$(find "$prefix" -name ctlio.pc)")/..
test -L "$libdir/libctlio.so.1" || { echo "soname link missing"; exit 1; }

PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
cc -std=c99 -Wall -Werror "$src/examples/list_modules.c" $(pkg-config --cflags --libs ctlio) \
   -Wl,-rpath,"$libdir" -o "$tmp/with_pkgconfig"

mkdir "$tmp/consumer"
cp "$src/examples/list_modules.c" "$tmp/consumer/"
cat > "$tmp/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(ctlio 1 REQUIRED)
add_executable(with_cmake list_modules.c)
target_link_libraries(with_cmake PRIVATE ctlio::ctlio)
CMAKE
cmake -S "$tmp/consumer" -B "$tmp/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$tmp/consumer/build" > /dev/null

for exe in "$tmp/with_pkgconfig" "$tmp/consumer/build/with_cmake"; do
  out=$("$prefix/bin/ctlio-sim" demo -- "$exe")
  grep -q "slot 1: 5057" <<< "$out" || { echo "$exe on the simulator printed:"; echo "$out"; exit 1; }
done
echo "install check passed"
