#!/usr/bin/env bash
# The systemd user unit names the program by its full path wherever it is installed: checked for
# a prefix that needs quoting and escaping, for the system prefix of the package and for the unit
# the build writes beside the program, each with `systemd-analyze verify` where systemd is here.
set -euo pipefail
build_dir=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

failures=0
check() {
  if ! "$@"; then
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
  fi
}
install_into() {  # PREFIX [DESTDIR]
  DESTDIR=${2:-} cmake --install "$build_dir" --prefix "$1" --component app >"$root/log" 2>&1 &&
    DESTDIR=${2:-} cmake --install "$build_dir" --prefix "$1" --component menu >>"$root/log" 2>&1 ||
    { cat "$root/log" >&2; exit 1; }
}
exec_line() { grep '^ExecStart=' "$1"; }

# A prefix with a space, a percent sign and a dollar sign: quoted, "%%", and "$" as it is.
odd="$root/opt/daon gyeol 100% \$HOME"
install_into "$odd"
odd_unit="$odd/lib/systemd/user/daongyeol-watch.service"
check test -x "$odd/bin/daongyeol-cli"
check test "$(exec_line "$odd_unit")" = "ExecStart=\"$root/opt/daon gyeol 100%% \$HOME/bin/daongyeol-cli\" watch"

# The package's prefix, staged through DESTDIR as cpack does it.
install_into /usr "$root/stage"
check test "$(exec_line "$root/stage/usr/lib/systemd/user/daongyeol-watch.service")" = \
  "ExecStart=/usr/bin/daongyeol-cli watch"

built_unit="$build_dir/src/cli/daongyeol-watch.service"
check test "$(exec_line "$built_unit")" = "ExecStart=$(cd "$build_dir" && pwd)/src/cli/daongyeol-cli watch"

if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed here: the units were not verified by systemd" >&2
else
  # verify loads the unit as systemd would and checks that its program exists and runs; a copy
  # in a folder of its own, so that nothing else is loaded with it, and a runtime folder of its
  # own for the user manager.
  mkdir -m 0700 "$root/run"
  for unit in "$odd_unit" "$built_unit"; do
    mkdir -p "$root/verify"
    cp "$unit" "$root/verify/daongyeol-watch.service"
    if ! out=$(XDG_RUNTIME_DIR=$root/run systemd-analyze verify --user \
      "$root/verify/daongyeol-watch.service" 2>&1) ||
      [[ -n $out ]]; then
      echo "FAILED: systemd-analyze verify $unit:" >&2
      echo "$out" >&2
      failures=$((failures + 1))
    fi
  done
fi

# systemd takes no program path with a quote: such a prefix gets no unit, and says why.
quoted="$root/opt/it's"
install_into "$quoted"
check test -x "$quoted/bin/daongyeol-cli"
check test ! -e "$quoted/lib/systemd/user/daongyeol-watch.service"
check grep -qF "no systemd user unit for" "$root/log"

if ((failures > 0)); then
  echo "$failures unit checks failed" >&2
  exit 1
fi
echo "units: $(exec_line "$odd_unit"); $(exec_line "$built_unit")"
