# Sourced by scripts/run, scripts/test and scripts/package: installs the
# Debian packages the project needs when any is missing (one apt-get update,
# then one install).

# What building the programs and the .deb needs, and nothing more.
MARKBOT_BUILD_PACKAGES=(
  build-essential cmake ninja-build g++ pkg-config
  libcurl4-openssl-dev libpq-dev nlohmann-json3-dev libxlsxwriter-dev
  libcpp-httplib-dev libfmt-dev libsystemd-dev libutf8proc-dev libzip-dev libexpat1-dev
  dpkg-dev file
)
# The test stack, the local PostgreSQL, the fuzzing compiler, the formatter.
MARKBOT_PACKAGES=(
  "${MARKBOT_BUILD_PACKAGES[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql postgresql-client python3-openpyxl xlsx2csv
  libreoffice-calc-nogui poppler-utils
  clang-19 libclang-rt-19-dev clang-format-19
  lintian strace systemd
)

markbot_install_deps() { # markbot_install_deps [EXTRA-PACKAGES...]
  markbot_install_packages "${MARKBOT_PACKAGES[@]}" "$@"
}

markbot_install_build_deps() {
  markbot_install_packages "${MARKBOT_BUILD_PACKAGES[@]}"
}

markbot_install_packages() { # markbot_install_packages PACKAGES...
  local missing=() package
  for package in "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -q >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}" >&2
}

markbot_build() {  # markbot_build BUILD_DIR [cmake options...]
  local dir=$1
  shift
  cmake -S "$MARKBOT_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}

markbot_pg_bin() {
  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  [ -n "$bin" ] || { echo "PostgreSQL server binaries not found" >&2; return 1; }
  echo "$bin"
}

markbot_free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Runs a command as the unprivileged owner of the cluster (PostgreSQL refuses root).
markbot_as_pg() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# markbot_pg_start DATA_DIR SOCKET_DIR PORT LOGFILE [durable]: initialises the
# cluster when the directory is new and starts it on the unix socket and
# loopback port. A throwaway cluster skips fsync; "durable" keeps PostgreSQL's
# default durability, as on a school's server, for measurements.
markbot_pg_start() {
  local data=$1 sock=$2 port=$3 logfile=$4 bin fsync="-c fsync=off"
  [ "${5:-}" = durable ] && fsync=""
  bin=$(markbot_pg_bin) || return 1
  mkdir -p "$data" "$sock" "$(dirname "$logfile")"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$data" "$sock" "$(dirname "$logfile")"
    chmod 700 "$data"
  fi
  if [ ! -f "$data/PG_VERSION" ]; then
    markbot_as_pg "$bin/initdb" -D "$data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
  fi
  markbot_as_pg "$bin/pg_ctl" -D "$data" -l "$logfile" -w -t 60 \
    -o "-k $sock -p $port -h 127.0.0.1 $fsync" start >/dev/null
}

markbot_pg_stop() {  # markbot_pg_stop DATA_DIR
  local bin
  bin=$(markbot_pg_bin) || return 0
  markbot_as_pg "$bin/pg_ctl" -D "$1" -m fast -w stop >/dev/null 2>&1 || true
}
