# Sourced by notices.sh, buildinfo.sh, sbom.sh and sign.sh: which Debian packages a build used,
# their versions, and where their copyright files are.
# shellcheck shell=bash

# package_of PATH: the package that installed PATH, as dpkg knows it; empty when none does.
package_of() {
  local real
  real=$(readlink -f -- "$1")
  # dpkg -S takes its argument as a pattern; only a line naming exactly this path counts.
  { dpkg-query -S -- "$real" 2>/dev/null || true; } |
    awk -v path="$real" '{ i = index($0, ": "); if (substr($0, i + 2) == path) print substr($0, 1, i - 1) }' |
    sed 's/:[a-z0-9_-]*$//' | head -n 1
}

# linked_files MAP: the files of Debian packages that a link took in, each as PACKAGE, a tab and
# the file's path, one per line, sorted, from the linker's map (-Wl,-Map): objects named on the
# command line (LOAD lines) and archives a member was taken from ("Archive member included ..." at
# the top). Files of the build itself (relative paths, link-time optimisation's temporary objects)
# are the program's own. A linked file that no package owns fails: its licence is unknown.
linked_files() {
  local file package lines=()
  while IFS= read -r file; do
    case $file in
      /*) ;;
      *) continue ;; # the build's own objects, by a path relative to the build folder
    esac
    package=$(package_of "$file")
    if [ -z "$package" ]; then
      # The program's own code, compiled again at link time into a temporary file.
      [[ $file == *.ltrans.o ]] && continue
      echo "$file was linked in, but no Debian package owns it: whose code is it?" >&2
      return 1
    fi
    lines+=("$package"$'\t'"$(readlink -f -- "$file")")
  done < <(awk '
    /^Archive member included/ { members = 1; next }
    /^Discarded input sections/ { members = 0 }
    members && /^[^ \t]/ { sub(/\([^()]*\)$/, ""); print; next }
    /^LOAD / && $2 ~ /\.o$/ { print $2 }' "$1" | LC_ALL=C sort -u)
  if [ ${#lines[@]} -eq 0 ]; then
    echo "$1 names no linked file of any package; is it a linker map?" >&2
    return 1
  fi
  printf '%s\n' "${lines[@]}" | LC_ALL=C sort -u
}

# linked_packages MAP: the packages whose files a link took in (linked_files), one per line,
# sorted.
linked_packages() {
  local lines
  lines=$(linked_files "$1") || return 1
  cut -f1 <<<"$lines" | LC_ALL=C sort -u
}

# package_version PACKAGE: its installed version, exactly.
package_version() {
  dpkg-query -W -f '${Version}' "$1"
}

# copyright_of PACKAGE: the path of PACKAGE's copyright file, its doc folder's link followed
# (packages built from one source often share one file); a message and status 1 when it is missing.
copyright_of() {
  local copyright
  copyright=$(readlink -f -- "/usr/share/doc/$1/copyright" || true)
  if [ ! -f "$copyright" ]; then
    echo "/usr/share/doc/$1/copyright is missing; reinstall $1" >&2
    return 1
  fi
  echo "$copyright"
}
