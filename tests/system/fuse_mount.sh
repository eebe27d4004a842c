#!/usr/bin/env bash
# The FUSE bind mount of the polling tests: `mount ROOT` makes ROOT/backing
# and mounts it (bindfs) at ROOT/mount; `unmount ROOT` unmounts it and removes
# ROOT. Where no FUSE mount can be made, ROOT/unavailable says why and the
# tests skip with that reason; the set-up itself never fails for it.
set -u
action=$1
root=$2

unavailable() {
  echo "$1" >"$root/unavailable"
  echo "FUSE tests will skip: $1"
  exit 0
}

case $action in
  mount)
    if mountpoint -q "$root/mount" 2>/dev/null; then
      fusermount3 -u "$root/mount" 2>/dev/null || umount "$root/mount" 2>/dev/null || true
    fi
    rm -rf "$root"
    mkdir -p "$root/backing" "$root/mount" || exit 1
    command -v bindfs >/dev/null || unavailable "bindfs is not installed (tools/setup installs it)"
    [[ -e /dev/fuse ]] || unavailable "/dev/fuse does not exist"
    if ! output=$(bindfs "$root/backing" "$root/mount" 2>&1); then
      unavailable "bindfs could not mount: $output"
    fi
    mountpoint -q "$root/mount" || unavailable "bindfs gave no mount at $root/mount"
    ;;
  unmount)
    if mountpoint -q "$root/mount" 2>/dev/null; then
      fusermount3 -u "$root/mount" 2>/dev/null || fusermount -u "$root/mount" 2>/dev/null ||
        umount "$root/mount" || exit 1
    fi
    rm -rf "$root"
    ;;
  *) echo "usage: $0 mount|unmount ROOT" >&2; exit 2 ;;
esac
