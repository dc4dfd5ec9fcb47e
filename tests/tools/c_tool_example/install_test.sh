#!/bin/bash
# A build installed as a tool writer installs it: into a prefix given only
# at the install, which is then moved away, so that nothing can be found
# through a folder of the build. Against the moved prefix the C tool
# example is built from outside the tree, once through the CMake package
# and once through pkg-config with nothing but its link line, and each
# program runs: natively, or under Wine with the DLLs copied beside it.
#   install_test.sh native|win64|win32 BUILD_DIR C_COMPILER [FLAGS...]
# FLAGS go to the compiler and the linker of the outside builds (a
# sanitizer build's libraries need its runtime).
set -u
kind=$1 build=$2 cc=$3
shift 3
flags=("$@")
root=$(cd "$(dirname "$0")/../../.." && pwd)
example=$root/tools/c_tool_example
work=$(mktemp -d "${TMPDIR:-/tmp}/c_tool_install.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Runs a step with its output in $work/NAME.log, shown when it fails.
logged() {
  local name=$1
  shift
  if ! "$@" >"$work/$name.log" 2>&1; then
    cat "$work/$name.log"
    fail "$name: $*"
    return 1
  fi
}

case $kind in
  native)
    exe=c_tool_example run=() pkg_config=pkg-config static=(--static) toolchain=()
    files=(lib/libzelutil.a lib/libvexomake.a bin/vexo_encode_example bin/vexoinfo)
    ;;
  win64 | win32)
    if [ "$kind" = win64 ]; then
      processor=x86_64 run=("$root/scripts/wine-run.sh") files=(bin/VexoPl64.exe)
    else
      processor=i686 run=("$root/scripts/wine-run.sh" --win32) files=()
    fi
    exe=c_tool_example.exe pkg_config=$processor-w64-mingw32-pkg-config static=()
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$processor.cmake")
    files+=(bin/zelutil.dll bin/vexomake.dll lib/libzelutil.dll.a lib/libvexomake.dll.a
            bin/vexoplay.exe bin/zelvideo.exe bin/vexo_encode_example.exe bin/vexoinfo.exe)
    ;;
  *)
    echo "usage: install_test.sh native|win64|win32 BUILD_DIR C_COMPILER [FLAGS...]" >&2
    exit 2
    ;;
esac
files+=(include/zelutil.h include/zelutil/gfile.h include/vexomake.h include/zel_api.h include/zel_common.h
        include/vexo_format.h lib/cmake/ZelVideo/ZelVideoConfig.cmake lib/pkgconfig/zelutil.pc
        lib/pkgconfig/vexomake.pc)

logged install cmake --install "$build" --prefix "$work/given" || exit 1
mv "$work/given" "$work/prefix"
prefix=$work/prefix

for file in "${files[@]}"; do
  [ -f "$prefix/$file" ] || fail "the install has no $file"
done
# The package and pkg-config files find the rest from where they lie.
named=$(grep -rlF -e "$root" -e "$build" -e "$work/given" "$prefix/lib/cmake" "$prefix/lib/pkgconfig" 2>/dev/null)
[ -z "$named" ] || fail "installed files that name the source, build or install folder: $named"

# Runs the example built into DIR, beside the DLLs on Windows.
run_example() {
  local dir=$1 how=$2
  [ "$kind" = native ] || cp "$prefix"/bin/*.dll "$dir/"
  if ! (cd "$dir" && "${run[@]}" "$dir/$exe" example.vxo) >"$work/$how-run.log" 2>&1 ||
     ! grep -q "everything came back" "$work/$how-run.log"; then
    cat "$work/$how-run.log"
    fail "the example built through $how did not run through"
  fi
}

# Through the CMake package. A cross build's toolchain finds packages in
# its own root only, so the package's folder is named.
if [ "$kind" = native ]; then
  where=(-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc")
else
  where=(-DZelVideo_DIR="$prefix/lib/cmake/ZelVideo")
fi
if logged cmake-configure cmake -G Ninja -S "$example" -B "$work/by-cmake" "${toolchain[@]}" "${where[@]}" \
     -DCMAKE_C_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" &&
   logged cmake-build cmake --build "$work/by-cmake"; then
  run_example "$work/by-cmake" cmake
fi

# Through pkg-config: the link line alone (on i686, -lzelutil -lvexomake
# resolve the standard-call names of the headers).
mkdir -p "$work/by-pkg-config"
if line=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig "$pkg_config" "${static[@]}" --cflags --libs vexomake zelutil); then
  # shellcheck disable=SC2086  # the link line is words
  if logged pkg-config-build "$cc" -std=c11 -Wall -Wextra -pedantic -Werror "${flags[@]}" \
       "$example/c_tool_example.c" -o "$work/by-pkg-config/$exe" $line -lm; then
    run_example "$work/by-pkg-config" pkg-config
  fi
else
  fail "$pkg_config does not find zelutil and vexomake in $prefix/lib/pkgconfig"
fi

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "installed, built through the CMake package and pkg-config, and ran"
