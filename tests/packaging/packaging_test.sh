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

# Runs dpkg with `$@`, its output dropped, as apt's DPkg::Lock::Timeout does:
# while another dpkg or apt holds the package database's lock (an upgrade
# that runs beside the tests), tries again every second for at most 10
# minutes rather than failing at once. Any other failure says why, at once.
dpkg_waiting_for_lock() {
  local tries errors=$scratch/dpkg-errors
  for ((tries = 0; tries < 600; tries++)); do
    dpkg "$@" >/dev/null 2>"$errors" && return 0
    grep -qE "locked by another process|unable to lock" "$errors" || { cat "$errors" >&2; return 1; }
    sleep 1
  done
  cat "$errors" >&2
  return 1
}

# Polls `$@` every 0.1 s for at most 60 s; false when it never held.
wait_for() {
  local tries
  for ((tries = 0; tries < 600; tries++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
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
  for option in --one-by-one --include= --exclude= --job-output= --timeout= --log-format= --settle= --jobs=; do
    grep -q -- "${option//-/\\\\-}" "$source/packaging/skorvel.1" || fail "the man page lacks $option"
    "$skorvel" --help | grep -q -- "$option" || fail "--help lacks $option"
  done
  # The page, --help and the README give the same exit statuses: each case
  # the page names, by its words, in each (lines joined, markup dropped).
  flat() { sed 's/^\.[A-Z]* *//; s/\\-/-/g; s/`//g' | tr '\n' ' ' | tr -s ' '; }
  page_codes=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$source/packaging/skorvel.1" | flat)
  help_codes=$("$skorvel" --help | sed -n '/^Exit status:/,$p' | flat)
  readme_codes=$(sed -n '/^### Exit codes/,/^Keep standard error/p' "$source/README.md" | flat)
  for words in "--help" "--version" "a second one too, while no job runs" \
      "even one that could not be deleted" "still runs on it" "an unknown option" \
      "another tool already watches the drop folder" \
      "quit signal stopped the running job"; do
    [[ $page_codes == *"$words"* ]] || fail "the man page's exit statuses lack \"$words\""
    [[ $help_codes == *"$words"* ]] || fail "--help's exit statuses lack \"$words\""
    [[ $readme_codes == *"$words"* ]] || fail "the README's exit codes lack \"$words\""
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
example_job)
  # The example instance's fields, its folders moved into the scratch folder,
  # run by the tool as the unit runs them (the words of the unbraced
  # variables split at blanks), on a good image and a cut one.
  declare -A field
  while IFS= read -r line; do
    [[ -z $line || $line == \#* ]] || field[${line%%=*}]=${line#*=}
  done < <(sed "s|/srv/skorvel|$scratch/srv|g" "$source/packaging/example.conf")
  program=${field[SKORVEL_PROGRAM]}
  [[ -x $program ]] || skip "$program is not installed (apt-get install imagemagick)"
  mkdir -p "$scratch/srv/in" "$scratch/srv/thumbs" "$scratch/srv/failed"
  "$program" -size 600x400 gradient:red-blue "$scratch/a photo.jpg"
  head -c 3000 "$scratch/a photo.jpg" >"$scratch/cut.jpg"
  set -f
  # shellcheck disable=SC2086 # split as systemd splits $SKORVEL_OPTIONS and $SKORVEL_TEMPLATE
  "$skorvel" ${field[SKORVEL_OPTIONS]} -- "$program" "${field[SKORVEL_RANGE]}" \
    "${field[SKORVEL_DROP]}" ${field[SKORVEL_TEMPLATE]} 2>"$scratch/log" &
  tool=$!
  set +f
  wait_for grep -q " watching " "$scratch/log" || fail "the tool never watched: $(cat "$scratch/log")"
  cp "$scratch/a photo.jpg" "$scratch/cut.jpg" "$scratch/srv/in/"
  wait_for test -f "$scratch/srv/failed/cut.jpg" -a ! -e "$scratch/srv/in/a photo.jpg" \
    || fail "the example did not take both images: $(cat "$scratch/log")"
  touch "$scratch/srv/in/close!"
  wait "$tool" || fail "the tool ended with $?: $(cat "$scratch/log")"
  size=$("$program" "$scratch/srv/thumbs/a photo.png" -format %wx%h info:) \
    || fail "no thumbnail of a photo.jpg: $(cat "$scratch/log")"
  [[ $size == 256x171 ]] || fail "the thumbnail is $size, not 256x171"
  grep -q "Corrupt JPEG data" "$scratch/log" || fail "ImageMagick's warning is not in the log"
  ;;
install_layout)
  install_into_scratch
  for file in bin/skorvel share/man/man1/skorvel.1.gz lib/systemd/system/skorvel@.service \
    share/doc/skorvel/example.conf share/doc/skorvel/README.md share/doc/skorvel/LICENSE \
    share/doc/skorvel/docs/operations.md share/doc/skorvel/docs/readiness.md \
    share/doc/skorvel/docs/windows.md share/doc/skorvel/docs/developing.md \
    etc/skorvel/example.conf lib/sysusers.d/skorvel.conf; do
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
  # The example instance in /etc (not /usr/etc), kept over upgrades; the
  # user made from the sysusers.d file by the postinst.
  [[ -f $scratch/root/etc/skorvel/example.conf ]] || fail "no /etc/skorvel/example.conf"
  dpkg-deb -e "$deb" "$scratch/control"
  grep -qx /etc/skorvel/example.conf "$scratch/control/conffiles" || fail "the example is no conffile"
  grep -q "^u skorvel " "$scratch/root/usr/lib/sysusers.d/skorvel.conf" || fail "no sysusers.d entry"
  grep -q "systemd-sysusers /usr/lib/sysusers.d/skorvel.conf" "$scratch/control/postinst" \
    || fail "the postinst does not make the user"
  ;;
deb_install)
  # Installs the .deb on this machine, checks what its scripts made, and
  # purges it; the machine is left as it was found.
  [[ $(id -u) == 0 ]] || skip "dpkg -i needs root"
  need dpkg "apt-get install dpkg"
  need dpkg-shlibdeps "apt-get install dpkg-dev"
  need setpriv "apt-get install util-linux"
  need flock "apt-get install util-linux"
  # One such check at a time on this machine (two builds' test sets may run
  # side by side): each installs and purges the same package and folders, so
  # a second would find the first's, or lose its files to the first's purge.
  exec 9>/tmp/skorvel-packaging-deb-install.lock
  flock -w 600 9 || fail "another install check held the machine for 10 minutes"
  status=$(dpkg-query -W -f='${Status}' skorvel 2>/dev/null || true)
  [[ -z $status || $status == *not-installed* || $status == *config-files* ]] \
    || skip "a skorvel package is installed here ($status): not replacing it"
  for path in /srv/skorvel /etc/skorvel; do
    [[ ! -e $path ]] || skip "$path is there already: not touching an operator's files"
  done
  user_before=$(getent passwd skorvel || true)
  cleanup() {
    dpkg_waiting_for_lock --purge skorvel 2>/dev/null || true
    rm -rf /srv/skorvel /etc/skorvel
    if [[ -z $user_before ]] && getent passwd skorvel >/dev/null; then
      userdel skorvel 2>/dev/null || true
      ! getent group skorvel >/dev/null || groupdel skorvel 2>/dev/null || true
    fi
    rm -rf "$scratch"
  }
  trap cleanup EXIT
  cmake --build "$build" --target skorvel skorvel_docs >/dev/null
  (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
  deb=$(echo "$scratch"/out/skorvel_*.deb)
  dpkg_waiting_for_lock -i "$deb" || fail "dpkg -i $deb failed"

  # A system user with its own group, no home and no login.
  entry=$(getent passwd skorvel) || fail "the package made no user skorvel"
  IFS=: read -r _ _ uid gid _ home shell <<<"$entry"
  [[ $(getent group skorvel | cut -d: -f3) == "$gid" ]] || fail "skorvel's group is not skorvel"
  (( uid > 0 && uid < 1000 )) || fail "skorvel is not a system user (uid $uid)"
  [[ $shell == */nologin || $shell == */false ]] || fail "skorvel has a login shell: $shell"
  [[ $home == /nonexistent && ! -e $home ]] || fail "skorvel has a home: $home"
  # The example's folders, the user's; the drop folder open to its group.
  [[ $(stat -c %U:%G /etc/skorvel) == root:root ]] || fail "/etc/skorvel is not root's"
  dpkg-query -W -f='${Conffiles}' skorvel | grep -q "^ /etc/skorvel/example.conf " \
    || fail "/etc/skorvel/example.conf is not a conffile"
  for folder in /srv/skorvel /srv/skorvel/in /srv/skorvel/thumbs /srv/skorvel/failed; do
    [[ $(stat -c %U:%G "$folder" 2>/dev/null) == skorvel:skorvel ]] || fail "$folder is not skorvel's"
    setpriv --reuid=skorvel --regid=skorvel --clear-groups test -w "$folder" \
      || fail "the user skorvel cannot write into $folder"
  done
  [[ $(stat -c %a /srv/skorvel/in) == 2775 ]] || fail "/srv/skorvel/in is not 2775"
  # The example names the folders the package made.
  while read -r folder; do
    [[ -d $folder ]] || fail "the example names $folder, which the package did not make"
  done < <(grep -o '/srv/skorvel/[a-z]*' /etc/skorvel/example.conf | sort -u)

  # Installed again (an upgrade), nothing an operator changed is undone.
  chmod 0700 /srv/skorvel/in
  chown root /srv/skorvel/thumbs
  changed=$(stat -c %a:%U:%G /srv/skorvel/in /srv/skorvel/thumbs)
  dpkg_waiting_for_lock -i "$deb" || fail "dpkg -i $deb a second time failed"
  [[ $(stat -c %a:%U:%G /srv/skorvel/in /srv/skorvel/thumbs) == "$changed" ]] \
    || fail "installing again changed the owner or mode of a folder in /srv/skorvel"

  # A purge keeps the operator's files and the user who owns them.
  echo "not yet converted" >/srv/skorvel/in/scan.jpg
  dpkg_waiting_for_lock --purge skorvel || fail "dpkg --purge skorvel failed"
  [[ ! -e /usr/bin/skorvel ]] || fail "/usr/bin/skorvel stayed after the purge"
  [[ ! -e /etc/skorvel ]] || fail "/etc/skorvel stayed after the purge"
  [[ -f /srv/skorvel/in/scan.jpg ]] || fail "the purge deleted a file in /srv/skorvel"
  getent passwd skorvel >/dev/null || fail "the purge deleted the user skorvel, who owns files"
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
