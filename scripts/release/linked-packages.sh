# Sourced by notices.sh and buildinfo.sh: which Debian packages a build used.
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

# linked_packages MAP: the packages whose files a link took in, one per line, sorted, from the
# linker's map (-Wl,-Map): objects named on the command line (LOAD lines) and archives a member
# was taken from ("Archive member included ..." at the top). Files of the build itself (relative
# paths, link-time optimisation's temporary objects) are the program's own. A linked file that no
# package owns fails: its licence is unknown.
linked_packages() {
  local file package owners=()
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
    owners+=("$package")
  done < <(awk '
    /^Archive member included/ { members = 1; next }
    /^Discarded input sections/ { members = 0 }
    members && /^[^ \t]/ { sub(/\([^()]*\)$/, ""); print; next }
    /^LOAD / && $2 ~ /\.o$/ { print $2 }' "$1" | LC_ALL=C sort -u)
  if [ ${#owners[@]} -eq 0 ]; then
    echo "$1 names no linked file of any package; is it a linker map?" >&2
    return 1
  fi
  printf '%s\n' "${owners[@]}" | LC_ALL=C sort -u
}

# package_version PACKAGE: its installed version, exactly.
package_version() {
  dpkg-query -W -f '${Version}' "$1"
}
