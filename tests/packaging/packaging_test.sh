#!/usr/bin/env bash
# packaging_test.sh CHECK SOURCE_DIR BUILD_DIR SKORVEL
set -euo pipefail
check=$1 source=$2 build=$3 skorvel=$4
scratch=$(mktemp -d "${TMPDIR:-/tmp}/skorvel-packaging-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || skip "$1 is not installed ($2)"; }

# Installs the build into $scratch/prefix.
install_into_scratch() {
  cmake --build "$build" --target skorvel skorvel_docs >/dev/null
  cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
}

case $check in
man_page)
  need groff "apt-get install groff-base"
  warnings=$(groff -man -ww -z "$source/packaging/skorvel.1" 2>&1)
  [[ -z $warnings ]] || fail "groff warns: $warnings"
  # The page and --help name the same options.
  for option in --help --version --quiet --scan-at-start --burst; do
    grep -q -- "${option//-/\\\\-}" "$source/packaging/skorvel.1" || fail "the man page lacks $option"
    "$skorvel" --help | grep -q -- "$option" || fail "--help lacks $option"
  done
  for option in --one-by-one --include= --exclude=; do
    grep -q -- "${option//-/\\\\-}" "$source/packaging/skorvel.1" || fail "the man page lacks $option"
    "$skorvel" --help | grep -q -- "$option" || fail "--help lacks $option"
  done
  ;;
systemd_unit)
  need systemd-analyze "apt-get install systemd"
  install_into_scratch
  unit=$scratch/prefix/lib/systemd/system/skorvel@.service
  grep -qx "Type=notify" "$unit" || fail "the unit is not Type=notify"
  grep -qx "Restart=on-failure" "$unit" || fail "the unit does not restart on failure"
  grep -q "^ExecStart=$scratch/prefix/bin/skorvel " "$unit" || fail "ExecStart is not the installed binary"
  # An instance of the template, as systemd would load it; the man page is
  # looked up where it was installed.
  cp "$unit" "$scratch/skorvel@demo.service"
  MANPATH=$scratch/prefix/share/man systemd-analyze verify "$scratch/skorvel@demo.service" \
    || fail "systemd-analyze verify failed"
  # Its own user, with CAP_LEASE alone, and hardened enough to rate under 5.0.
  grep -qx "User=skorvel" "$unit" || fail "the unit does not run as the user skorvel"
  grep -qx "AmbientCapabilities=CAP_LEASE" "$unit" || fail "the unit does not give CAP_LEASE"
  grep -qx "CapabilityBoundingSet=CAP_LEASE" "$unit" || fail "the unit bounds more than CAP_LEASE"
  systemd-analyze security --help | grep -q -- --offline || skip "systemd-analyze security has no --offline"
  report=$(systemd-analyze security --offline=true "$scratch/skorvel@demo.service" 2>&1) \
    || fail "systemd-analyze security failed: $report"
  exposure=$(sed -n 's/^.*Overall exposure level for [^:]*: \([0-9][0-9.]*\) .*$/\1/p' <<<"$report")
  [[ -n $exposure ]] || fail "no overall exposure level in: $report"
  awk -v level="$exposure" 'BEGIN { exit !(level < 5.0) }' \
    || fail "the unit's exposure level is $exposure, not under 5.0: $report"
  echo "exposure level: $exposure"
  ;;
install_layout)
  install_into_scratch
  for file in bin/skorvel share/man/man1/skorvel.1.gz lib/systemd/system/skorvel@.service \
    share/doc/skorvel/example.conf share/doc/skorvel/README.md share/doc/skorvel/LICENSE; do
    [[ -f $scratch/prefix/$file ]] || fail "cmake --install did not put $file"
  done
  [[ -x $scratch/prefix/bin/skorvel ]] || fail "bin/skorvel is not executable"
  grep -q "MIT License" "$scratch/prefix/share/doc/skorvel/LICENSE" || fail "LICENSE is not MIT"
  zcat "$scratch/prefix/share/man/man1/skorvel.1.gz" | grep -q "^.TH SKORVEL 1" || fail "bad man page"
  ;;
deb_package)
  need dpkg-deb "apt-get install dpkg"
  need dpkg-shlibdeps "apt-get install dpkg-dev"
  cmake --build "$build" --target skorvel skorvel_docs >/dev/null
  version=$("$skorvel" --version | sed 's/^skorvel //')
  (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
  deb=$scratch/out/skorvel_${version}_$(dpkg --print-architecture).deb
  [[ -f $deb ]] || fail "no $deb; made: $(ls "$scratch/out")"
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "library dependencies missing: '$depends'"
  dpkg-deb -x "$deb" "$scratch/root"
  [[ $("$scratch/root/usr/bin/skorvel" --version) == "skorvel $version" ]] || fail "the packaged skorvel --version"
  [[ -f $scratch/root/usr/lib/systemd/system/skorvel@.service ]] || fail "the unit is not packaged"
  grep -q "^ExecStart=/usr/bin/skorvel " "$scratch/root/usr/lib/systemd/system/skorvel@.service" \
    || fail "the packaged unit does not start /usr/bin/skorvel"
  ;;
deb_lintian)
  need lintian "apt-get install lintian"
  need dpkg-shlibdeps "apt-get install dpkg-dev"
  cmake --build "$build" --target skorvel skorvel_docs >/dev/null
  (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
  report=$(lintian --tag-display-limit 0 "$scratch"/out/skorvel_*.deb 2>/dev/null || true)
  echo "$report"
  ! grep -q "^E:" <<<"$report" || fail "lintian reports errors"
  ;;
*) fail "unknown check $check" ;;
esac
echo "passed: $check"
