# Sourced by the test scripts: ensure_packages PKG... installs, from Debian's
# archive, those of the named packages that are not installed yet.  As root
# it calls apt-get directly (a minimal machine has no sudo); otherwise it
# needs sudo.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo > /dev/null; then
      echo "ensure_packages: not root and no sudo; install as root: apt-get install ${missing[*]}" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  if [ -z "${VELK_APT_UPDATED:-}" ]; then
    "${sudo[@]}" apt-get update -qq >&2 || return 1
    export VELK_APT_UPDATED=1
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}
