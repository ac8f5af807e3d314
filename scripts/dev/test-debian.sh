#!/usr/bin/env bash
# Usage: scripts/dev/test-debian.sh [RELEASE] [COMMAND]    (`make test-debian`, DEBIAN=RELEASE)
# Runs COMMAND (default "make test") in a clean Debian RELEASE (12 or bookworm, 13 or trixie;
# default: whichever of the two this machine is not), as sbuild and pbuilder build: debootstrap
# makes a minimal Debian in build/debian-<codename>/base once, and every run starts from a fresh
# copy of it, build/debian-<codename>/root, and a clone of the commit checked out here (HEAD;
# changes not committed are not in it). From this machine it takes only the certificate store
# (/usr/local/share/ca-certificates), the package clients' configuration (apt's sources, by which it
# finds Debian's mirror, and apt's proxy and date-check settings for it; ~/.nuget/NuGet/NuGet.Config
# and ~/.npmrc), name resolution, and the .NET SDK, mounted read-only at /usr/share/dotnet, where
# `dotnet` is on this PATH. The Debian packages the command needs are installed inside by
# scripts/dev/install-deps.sh, as on a new machine.
#
# TEST_DEBIAN_REUSE=1 keeps the last run's copy, its installed packages and build folders, and
# only moves its clone to the commit: quicker, and no longer clean.
#
# Runs as root. Its mounts (proc, sys, a /dev of its own, the SDK) live in a mount namespace of
# their own and are unmounted on every way out, Ctrl-C and kill included; every process it started
# in there is ended with it (a PID namespace of its own). The copy stays for a look afterwards
# and is replaced by the next run.
set -euo pipefail

die() {  # die STATUS MESSAGE
  echo "test-debian: $2" >&2
  exit "$1"
}
repo=$(git rev-parse --show-toplevel)
host_codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
release=${1:-}
command=${2:-make test}
if [ -z "$release" ]; then
  case $host_codename in
    bookworm) release=trixie ;;
    trixie) release=bookworm ;;
    *) die 2 "this machine is Debian '$host_codename': give DEBIAN=12 or DEBIAN=13" ;;
  esac
fi
case $release in
  12 | bookworm) codename=bookworm ;;
  13 | trixie) codename=trixie ;;
  *) die 2 "unknown Debian release '$release' (12 or bookworm, 13 or trixie)" ;;
esac
[ "$(id -u)" -eq 0 ] || die 2 "run as root (debootstrap, chroot and mount need it)"
for tool in debootstrap unshare; do
  command -v "$tool" >/dev/null || die 2 "$tool is missing (scripts/dev/install-deps.sh chroot)"
done

# Debian's mirror and its security mirror, as this machine's apt sources name them (one-line
# sources.list entries or deb822 .sources files).
mirror_named() {  # mirror_named SUFFIX: the first source address whose path ends in SUFFIX
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
    2>/dev/null |
    grep -oE '(https?)://[^ ]+' | sed 's:/*$::' | grep -m1 -E "$1\$" || true
}
mirror=$(mirror_named '/debian')
security=$(mirror_named '/debian-security')
[ -n "$mirror" ] || die 2 "no Debian mirror in /etc/apt/sources.list*"

place=$repo/build/debian-$codename
base=$place/base
root=$place/root
mkdir -p "$place"

# Nothing of a run left mounted under the copy may be followed by rm.
if grep -q " ${root}[/ ]" /proc/self/mountinfo; then
  die 1 "something is still mounted under $root: unmount it first"
fi

if [ ! -e "$base/.complete" ]; then
  echo "Making a minimal Debian $codename in $base (debootstrap, a few minutes)"
  rm -rf "$base"
  debootstrap --variant=minbase "$codename" "$base" "$mirror" >"$place/debootstrap.log" 2>&1 ||
    { tail -n 20 "$place/debootstrap.log" >&2; exit 1; }
  touch "$base/.complete"
fi

# The clone carries the commit alone: changes to tracked files and files not yet added are left
# out alike (scripts/lib/release-lib.sh).
# shellcheck source=scripts/lib/release-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/release-lib.sh"
state=$(source_state "$repo") || die 1 "cannot read the commit checked out in $repo"
read -r commit dirty <<<"$state"
if [ "$dirty" = yes ]; then
  echo "test-debian: changes not committed here (new files too) are left out: it runs commit $commit"
fi
if [ -n "${TEST_DEBIAN_REUSE:-}" ] && [ -d "$root/src/zorvanbay/.git" ]; then
  echo "Reusing $root as the last run left it"
  git -C "$root/src/zorvanbay" fetch -q "$repo" "$commit"
  git -C "$root/src/zorvanbay" checkout -q --detach "$commit"
else
  echo "Copying it to $root"
  rm -rf "$root"
  cp -a "$base" "$root"
  rm -f "$root/.complete"
  {
    echo "deb $mirror $codename main"
    echo "deb $mirror $codename-updates main"
    [ -z "$security" ] || echo "deb $security $codename-security main"
  } >"$root/etc/apt/sources.list"
  # How this machine's apt reaches and trusts that mirror: its proxies, and whether a Release
  # file past its Valid-Until date is still read (a mirror that is a snapshot of the archive).
  apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ' \
    >"$root/etc/apt/apt.conf.d/00mirror-from-host" || true
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  cp /etc/hosts "$root/etc/hosts"
  # The certificate store's own additions: the ca-certificates package (install-deps.sh) takes
  # them into the bundle the registries' clients read.
  if [ -d /usr/local/share/ca-certificates ]; then
    cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
  fi
  for config in .nuget/NuGet/NuGet.Config .npmrc; do
    if [ -e "$HOME/$config" ]; then
      mkdir -p "$(dirname "$root/root/$config")"
      cp "$HOME/$config" "$root/root/$config"
    fi
  done
  mkdir -p "$root/src"
  git clone -q --no-checkout --no-hardlinks "$repo" "$root/src/zorvanbay"
  git -C "$root/src/zorvanbay" checkout -q --detach "$commit"
fi

dotnet_home=
if command -v dotnet >/dev/null; then
  dotnet_home=$(dirname "$(readlink -f "$(command -v dotnet)")")
  mkdir -p "$root/usr/share/dotnet"
  ln -sf /usr/share/dotnet/dotnet "$root/usr/bin/dotnet"
fi

echo "Running '$command' at commit $commit in Debian $codename"
# Inside new mount and PID namespaces: the mounts go with the namespace however this ends, and the
# trap unmounts them before that on an ordinary end, Ctrl-C or kill. The namespace's first process
# is the shell below; when it ends, every process left in there is killed with it.
export ROOT=$root DOTNET_HOME=$dotnet_home COMMAND=$command
unshare --mount --pid --fork --kill-child=SIGTERM --propagation private bash -c '
set -euo pipefail
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap "exit 130" INT
trap "exit 143" TERM
on() {  # on MOUNT-ARGUMENTS... TARGET
  mount "$@"
  mounted+=("${!#}")
}
on -t proc proc "$ROOT/proc"
# Read-only: Wine reads the processors and memory there, and .NET does not start without them.
on -t sysfs -o ro,nosuid,nodev,noexec sysfs "$ROOT/sys"
# A /dev of its own: the usual devices, and its own pseudo-terminals (the tests run Wine under
# script(1)).
on -t tmpfs -o mode=0755,nosuid dev "$ROOT/dev"
for device in null zero full random urandom tty; do
  touch "$ROOT/dev/$device"
  on --bind "/dev/$device" "$ROOT/dev/$device"
done
mkdir -p "$ROOT/dev/pts" "$ROOT/dev/shm"
on -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$ROOT/dev/pts"
ln -s pts/ptmx "$ROOT/dev/ptmx"
on -t tmpfs -o mode=1777 shm "$ROOT/dev/shm"
ln -s /proc/self/fd "$ROOT/dev/fd"
# As every Debian system has them (from udev, or from a container runtime): scripts read
# /dev/stdin.
for stream in 0:stdin 1:stdout 2:stderr; do
  ln -s "/proc/self/fd/${stream%%:*}" "$ROOT/dev/${stream#*:}"
done
if [ -n "$DOTNET_HOME" ]; then
  on --bind "$DOTNET_HOME" "$ROOT/usr/share/dotnet"
  mount -o remount,bind,ro "$ROOT/usr/share/dotnet"
fi
# In the background, so that a signal runs its trap at once rather than when the command ends.
chroot "$ROOT" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c "cd /src/zorvanbay && scripts/dev/install-deps.sh test && $COMMAND" &
status=0
wait "$!" || status=$?
exit "$status"
' &
# unshare ignores SIGINT and SIGTERM while it waits: this passes them on to the namespace's first
# process, and waits on until unshare has ended.
namespace=$!
pass_on() {
  local first
  first=$(cat "/proc/$namespace/task/$namespace/children" 2>/dev/null || true)
  [ -z "$first" ] || kill -TERM $first 2>/dev/null || true
}
trap pass_on INT TERM
status=0
wait "$namespace" || status=$?
while kill -0 "$namespace" 2>/dev/null; do
  status=0
  wait "$namespace" || status=$?
done
exit "$status"
