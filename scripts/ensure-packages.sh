# Sourced by the test scripts: ensure_packages PKG... installs, from Debian's
# archive, those of the named packages that are not installed yet.  As root
# it calls apt-get directly (a minimal machine has no sudo); otherwise it
# needs sudo.  apt's and dpkg's output goes to a log; standard error gets
# one line before (what, and how many packages with their dependencies) and
# one after (how long it took), or the log's end when apt fails.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo > /dev/null; then
      echo "ensure_packages: not root and no sudo; install as root: apt-get install ${missing[*]}" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  local log
  log=$(mktemp /tmp/velk-apt.XXXXXX.log) || return 1
  local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  if [ -z "${VELK_APT_UPDATED:-}" ]; then
    echo "updating Debian's package lists (log: $log)" >&2
    "${apt[@]}" update -q >> "$log" 2>&1 || { tail -20 "$log" >&2; return 1; }
    export VELK_APT_UPDATED=1
  fi
  # The count apt would install, dependencies included (a dry run).
  local count
  count=$("${apt[@]}" install -s --no-install-recommends "${missing[@]}" 2>> "$log" | grep -c '^Inst ')
  echo "installing ${missing[*]}: $count packages with their dependencies (log: $log)" >&2
  local start=$SECONDS
  "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}" >> "$log" 2>&1 ||
    { tail -30 "$log" >&2; echo "ensure_packages: apt-get install failed (log: $log)" >&2; return 1; }
  echo "installed $count packages in $((SECONDS - start)) s" >&2
}
