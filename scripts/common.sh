# Shared by the platform scripts (sourced, not run): installing what this
# machine lacks, checking that every tool a script runs is there, and the
# cache of what is slow to make.

# Installs the Debian packages of the list that are missing, as root or
# through sudo; reads the package lists first where there are none yet (a
# fresh image) or where an install fails on lists gone stale.
install_host_packages() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! ls /var/lib/apt/lists/*_Packages >/dev/null 2>&1; then $sudo apt-get update -qq; fi
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }
}

# Fails, naming them, when any of the commands is not on PATH.
require_tools() {
  local missing=() t
  for t in "$@"; do command -v "$t" >/dev/null 2>&1 || missing+=("$t"); done
  if ((${#missing[@]})); then
    echo "missing tools: ${missing[*]}" >&2
    return 1
  fi
  echo "every tool is there: $*"
}

# What is slow to make (a Qt for Windows, debootstrapped roots) is kept
# between runs on this machine, outside the clone, in ORVO_CACHE: one folder
# per thing, named by a key of what it was made from, so a change of any of
# that makes it anew. A folder is made under a temporary name and renamed
# when done: one found is whole.
ORVO_CACHE=${ORVO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvotron-build}

# cache_path NAME TEXT...: the folder of NAME made from TEXT.
cache_path() {
  local name=$1
  shift
  echo "$ORVO_CACHE/$name-$(printf '%s\n' "$@" | sha256sum | cut -c1-16)"
}

cache_done() { [ -f "$1/.orvo-complete" ]; }

# cache_finish TMP FOLDER: TMP becomes FOLDER, marked whole; the other
# folders of the same name (older keys) go.
cache_finish() {
  local tmp=$1 folder=$2 old
  touch "$tmp/.orvo-complete"
  for old in "${folder%-*}"-*; do
    [ "$old" = "$tmp" ] || [ ! -d "$old" ] || ! mountpoint_free "$old" || rm -rf --one-file-system "$old"
  done
  mv "$tmp" "$folder"
}

# The mounts below a folder, deepest first.
mounts_under() { awk -v p="$1/" 'index($2, p) == 1 {print $2}' /proc/self/mounts | sort -r; }
unmount_under() { local m; for m in $(mounts_under "$1"); do umount -l "$m" 2>/dev/null || true; done; }

# Whether nothing is mounted below the folder (a run cut short may have left
# mounts, and deleting through them would delete the host's files).
mountpoint_free() { [ -z "$(mounts_under "$1")" ]; }
