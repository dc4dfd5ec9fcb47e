#!/bin/bash
# Checks how scripts/wine-tools.sh finds Wine's loaders and servers. It runs
# on every machine, also where the kernel cannot run 32-bit code: nothing
# here starts Wine. With fake package lists it checks the choice itself
# (folders listed before programs of the same name, packages that are not
# installed); with the installed packages, that what it finds is the right
# kind of program.
set -u
ZEL_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ZEL_ROOT/scripts/wine-tools.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() { [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fake Wine installation and a dpkg that lists it as Debian's packages do.
lib=$work/usr/lib/wine
mkdir -p "$lib" "$work/bin" "$work/usr/share/doc/wine32"
for program in wine wine64 wineserver32 wineserver64; do
  printf '#!/bin/sh\n' >"$lib/$program"
  chmod +x "$lib/$program"
done
touch "$work/usr/lib/wine/not-a-program"
cat >"$work/bin/dpkg" <<FAKE
#!/bin/sh
[ "\$1" = -L ] || exit 2
case \$2 in
  wine32) printf '%s\n' $work/usr $work/usr/lib $lib $lib/wine $lib/wineserver32 $work/usr/share/doc/wine32 ;;
  wine64) printf '%s\n' $work/usr $lib $lib/wine64 $lib/wineserver64 ;;
  *) echo "dpkg-query: package '\$2' is not installed" >&2; exit 1 ;;
esac
FAKE
chmod +x "$work/bin/dpkg"

(
  PATH=$work/bin:$PATH
  expect_eq "32-bit loader after its folder" "$(zel_wine_loader 32)" "$lib/wine"
  expect_eq "64-bit loader" "$(zel_wine_loader 64)" "$lib/wine64"
  expect_eq "the 64-bit server first" "$(zel_wine_server "$lib/wine")" "$lib/wineserver64"
  rm "$lib/wineserver64"
  expect_eq "the 32-bit server without wine64" "$(zel_wine_server "$lib/wine")" "$lib/wineserver32"
  zel_wine_find 32 2>/dev/null || fail "zel_wine_find 32 with both programs"
  expect_eq "found loader" "$ZEL_WINE_LOADER" "$lib/wine"
  expect_eq "found server" "$ZEL_WINE_SERVER" "$lib/wineserver32"

  # A loader that cannot be run, or a folder alone, is not found.
  chmod -x "$lib/wine"
  zel_wine_loader 32 >/dev/null && fail "a loader that cannot be run was taken"
  message=$(zel_wine_find 32 2>&1) && fail "zel_wine_find 32 without a loader succeeded"
  expect_eq "message without a loader" "$message" "wine: the 32-bit Wine loader was not found: is wine32 (wine32:i386) installed?"
  chmod +x "$lib/wine"
  rm "$lib/wineserver32"
  message=$(zel_wine_find 32 2>&1) && fail "zel_wine_find 32 without a server succeeded"
  expect_eq "message without a server" "$message" "wine: no wineserver64 or wineserver32 beside $lib/wine"

  # wine-run.sh says the same and exits 127 when the package is missing.
  sed -i 's/^  wine32)/  none)/' "$work/bin/dpkg"
  message=$("$ZEL_ROOT/scripts/wine-run.sh" --win32 cmd /c exit 2>&1)
  expect_eq "wine-run.sh --win32 exit code" "$?" 127
  expect_eq "wine-run.sh --win32 message" "$message" "wine: the 32-bit Wine loader was not found: is wine32 (wine32:i386) installed?"
  exit "$failures"
) || failures=$((failures + $?))

# The installed packages (scripts/setup.sh installs both on every machine).
elf_class() { od -An -tx1 -j4 -N1 "$1" | tr -d ' '; }
if command -v dpkg >/dev/null && dpkg -L wine32 >/dev/null 2>&1 && dpkg -L wine64 >/dev/null 2>&1; then
  if zel_wine_find 32; then
    [ -f "$ZEL_WINE_LOADER" ] && [ -x "$ZEL_WINE_LOADER" ] || fail "32-bit loader $ZEL_WINE_LOADER is no program"
    expect_eq "32-bit loader $ZEL_WINE_LOADER is a 32-bit ELF program" "$(elf_class "$ZEL_WINE_LOADER")" 01
    [ -x "$ZEL_WINE_SERVER" ] || fail "server $ZEL_WINE_SERVER cannot be run"
  else
    fail "the installed 32-bit Wine was not found"
  fi
  if zel_wine_find 64; then
    expect_eq "64-bit loader $ZEL_WINE_LOADER is a 64-bit ELF program" "$(elf_class "$ZEL_WINE_LOADER")" 02
  else
    fail "the installed 64-bit Wine was not found"
  fi
else
  echo "the installed packages were not checked: wine32 and wine64 are not both installed"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "wine-tools: all checks passed"
