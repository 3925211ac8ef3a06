#!/usr/bin/env bash
# The Debian package, proven on this machine. Builds it once (scripts/package,
# in the given build tree), checks what it holds and its changelog, lints it,
# verifies and scores its systemd units and resolves its dependencies. Then
# dpkg itself installs it into temporary roots, running the maintainer
# scripts without a chroot (DPKG_ROOT):
# - a first install, a reinstall, remove and purge: the settings files made
#   once and kept, the system user, deb-systemd-helper's state, no dangling
#   unit links after remove, nothing left after purge;
# - what the maintainer scripts ask of a running systemd (stand-ins for
#   systemctl and its helpers, in a mount namespace): nothing starts on a
#   first install, an upgrade restarts what runs, remove stops everything;
# - an upgrade in place from the previous version of the changelog, as that
#   version lay on disk (the same programs, repacked: units under /lib and
#   the settings file a conffile), on a root with /usr merged as on Debian 12.
#   Before it, the programs run as the old units start them (the unit's
#   Environment=, EnvironmentFile= and Exec lines) against a database of
#   their own in the test PostgreSQL and local-chat as the Bot API: the schema
#   road creates the tables, a scripted teacher registers and receives a mark
#   sheet. The database is then set back to an older schema, the new version
#   is installed over the old one, and its units run on the upgraded database:
#   the schema road migrates it and the same teacher gets a second mark sheet.
# On the upgraded installation, the operator's tools with the unit's settings:
# markbot --check for each failing part, readiness and the watchdog on a
# NOTIFY_SOCKET served here, the metrics of a second teacher's journey read
# by Prometheus's promtool (unpacked from Debian's package), markbot
# --erase-user removing that teacher and nothing of the first, and the
# allow-list refusing a newcomer and storing nothing.
# A fixed system user then logs in by peer authentication over a socket, as
# the guide advises where PostgreSQL runs on the same server. Then the backup
# timer's service makes a dump and keeps its count, the dump is restored as
# the operator's guide says (into a new database), a plain-SQL dump of 1.0.0
# is restored the same way and a teacher's journey runs on it with the
# package's defaults (the sheet service on its socket), every system call the programs made is checked against their unit's
# filter, and the logs are searched for the phone number and the token.
#
# Usage: package_test.sh BUILD_DIR   (TEST_DATABASE_URL names the PostgreSQL)
# PACKAGE_TEST_WAIT_SECONDS bounds every wait for a program (default 60).
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
wait_seconds=${PACKAGE_TEST_WAIT_SECONDS:-60}
max_score=2.0
token="123456789:package-test-token"
phone="15550001234" # what local-chat's teacher shares

if [ -z "${TEST_DATABASE_URL:-}" ]; then
  echo "TEST_DATABASE_URL is not set; run this through scripts/test" >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "dpkg --root and the unit's file modes need root" >&2
  exit 1
fi

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
check() { echo "--- $*"; }

work=$(mktemp -d /tmp/markbot-package-test.XXXXXX)
chmod 755 "$work"
pids=()
database=""
peer_cluster=""
cleanup() {
  local status=$? pid
  if [ -n "$peer_cluster" ]; then
    runuser -u postgres -- "$pg_bin/pg_ctl" -D "$peer_cluster/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  # A program under strace is strace's child, and outlives a killed strace.
  for pid in "${pids[@]}"; do
    kill -KILL $(pgrep -P "$pid") "$pid" 2>/dev/null || true
  done
  if [ -n "$database" ]; then
    psql "$TEST_DATABASE_URL" -q -c "DROP DATABASE IF EXISTS $database WITH (FORCE)" \
      -c "DROP ROLE IF EXISTS $database" >/dev/null 2>&1 || true
  fi
  if [ "$failures" -eq 0 ] && [ "$status" -eq 0 ]; then
    rm -rf "$work"
  else
    echo "kept for inspection: $work" >&2
  fi
}
trap cleanup EXIT

wait_for_port() { # wait_for_port PORT
  for _ in $(seq $((wait_seconds * 10))); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
wait_for_exit() { # wait_for_exit PID: its status, or 124 when it still runs
  for _ in $(seq $((wait_seconds * 10))); do
    kill -0 "$1" 2>/dev/null || { wait "$1" && return 0 || return $?; }
    sleep 0.1
  done
  return 124
}
free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
mode_owner() { stat -c '%a %U:%G' "$1"; }

# --- Building -----------------------------------------------------------------
check "building the package"
deb=$("$source_dir/scripts/package" --build-dir "$build_dir" 2>"$work/package.log" | tail -1) || {
  cat "$work/package.log" >&2
  fail "scripts/package failed"
  exit 1
}
echo "$deb"
version=$(dpkg-deb -f "$deb" Version)
extracted="$work/extracted"
dpkg-deb -x "$deb" "$extracted"
mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control"
templates="$extracted/usr/share/markbot"
units_dir=usr/lib/systemd/system

# --- The version and the changelog ---------------------------------------------------
check "version and changelog"
changelog="$source_dir/packaging/changelog"
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$version" ] ||
  fail "the package's version $version is not the newest changelog entry's"
previous=$(dpkg-parsechangelog -l "$changelog" --offset 1 --count 1 -S Version)
[ -n "$previous" ] && dpkg --compare-versions "$previous" lt "$version" ||
  fail "the changelog's entry before $version is \"$previous\", not an older version"
# Every entry parses, with a version of its own, newest first.
dpkg-parsechangelog -l "$changelog" --all -S Version | tr ',' '\n' | sed 's/ //g' >"$work/versions"
sort -u -V -r "$work/versions" | cmp -s - "$work/versions" ||
  fail "the changelog's versions are not distinct and newest first: $(echo $(cat "$work/versions"))"
zcat "$extracted/usr/share/doc/markbot/changelog.gz" | cmp -s - "$changelog" ||
  fail "the packaged changelog is not packaging/changelog"
for program in markbot markbot-sheet-service; do
  printed=$("$extracted/usr/bin/$program" --version)
  [ "${printed##* }" = "$version" ] ||
    fail "$program --version printed \"$printed\", not the package version $version"
done

# --- What it holds ---------------------------------------------------------------
check "contents"
for path in usr/bin/markbot usr/bin/markbot-sheet-service usr/libexec/markbot/backup; do
  [ -x "$extracted/$path" ] || fail "$path is missing or not executable"
done
for path in $units_dir/markbot.service $units_dir/markbot-sheet-service.service \
  $units_dir/markbot-backup.service $units_dir/markbot-backup.timer usr/lib/sysusers.d/markbot.conf \
  usr/share/markbot/schema/001_tables.sql usr/share/markbot/markbot.env usr/share/markbot/sheet-service.env \
  usr/share/doc/markbot/copyright usr/share/doc/markbot/changelog.gz \
  usr/share/doc/markbot/operator-guide.md usr/share/man/man1/markbot.1.gz \
  usr/share/man/man1/markbot-sheet-service.1.gz; do
  [ -f "$extracted/$path" ] || fail "$path is missing"
done
diff -r "$templates/schema" "$source_dir/db/schema" >/dev/null ||
  fail "the packaged schema steps are not db/schema's"
# The operator's files are made by postinst, never shipped; local-chat is no
# server's business; units live under /usr only.
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for unwanted in '^\./etc/' 'local-chat' '^\./lib/'; do
  ! grep -E "$unwanted" <<<"$listing" || fail "the package holds $unwanted"
done
[ ! -e "$work/control/conffiles" ] || fail "the package has conffiles: $(cat "$work/control/conffiles")"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in ca-certificates libcurl4 libpq5 libxlsxwriter libsystemd0 "systemd | systemd-standalone-sysusers"; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
# The copyright file names the libraries compiled into the programs.
for library in "Niels Lohmann" "Florian Loitsch" "Bjoern Hoehrmann" "Yuji Hirose" "Victor Zverovich"; do
  grep -q "$library" "$extracted/usr/share/doc/markbot/copyright" ||
    fail "the copyright file does not name $library"
done

# --- Lint -------------------------------------------------------------------------
# At the info level too, where lintian reports missing hardening; no tag about
# hardening may appear at any level.
check "lintian"
lintian --no-tag-display-limit --display-info "$deb" >"$work/lintian.txt" 2>/dev/null || true
cat "$work/lintian.txt"
! grep -q '^[EW]: ' "$work/lintian.txt" || fail "lintian reports errors or warnings"
! grep -q 'hardening' "$work/lintian.txt" || fail "lintian reports missing hardening"

# --- Units --------------------------------------------------------------------------
# systemd-analyze looks up units and the programs they run under --root, and
# the manual pages the units name through man; the root holds this machine's
# units (for the targets ours refer to) and the package.
check "systemd-analyze verify and security"
verify_root="$work/verify-root"
mkdir -p "$verify_root/usr/lib/systemd"
cp -a /lib/systemd/system "$verify_root/usr/lib/systemd/"
cp -a "$extracted/." "$verify_root/"
for unit in markbot.service markbot-sheet-service.service markbot-backup.service markbot-backup.timer; do
  if ! output=$(MANPATH="$verify_root/usr/share/man" \
    systemd-analyze verify --root="$verify_root" "$unit" 2>&1) || [ -n "$output" ]; then
    fail "systemd-analyze verify $unit: $output"
  fi
done
for unit in markbot.service markbot-sheet-service.service markbot-backup.service; do
  line=$(systemd-analyze security --offline=true --root="$verify_root" "$unit" 2>&1 | tail -1)
  echo "$line"
  score=$(echo "$line" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) OK.*/\1/p')
  if [ -z "$score" ] || ! awk -v s="$score" -v m="$max_score" 'BEGIN { exit !(s <= m) }'; then
    fail "$unit scores \"$line\", not OK at $max_score or below"
  fi
done
# The two services never share a user: the workbook service must not reach
# what the bot's user may read.
bot_user=$(sed -n 's/^User=//p' "$extracted/$units_dir/markbot.service")
sheet_user=$(sed -n 's/^User=//p' "$extracted/$units_dir/markbot-sheet-service.service")
[ -n "$bot_user" ] && [ -n "$sheet_user" ] && [ "$bot_user" != "$sheet_user" ] ||
  fail "the bot runs as \"$bot_user\" and the workbook service as \"$sheet_user\""

# --- Dependencies ---------------------------------------------------------------------
check "apt-get install --simulate"
if ! apt-get install --simulate "$deb" >"$work/apt.txt" 2>&1 ||
  ! grep -q '^Inst markbot ' "$work/apt.txt"; then
  cat "$work/apt.txt" >&2
  fail "the package's dependencies do not resolve here"
fi

# --- dpkg on roots of its own ------------------------------------------------------------
# An empty system for dpkg --root, /usr merged as on Debian 12 and Ubuntu. The
# maintainer scripts run on this machine with DPKG_ROOT naming the root; the
# dependencies are this machine's (apt-get --simulate above resolved them).
new_root() { # new_root DIR
  mkdir -p "$1"/var/lib/dpkg/{info,updates,triggers} "$1"/var/log "$1"/usr/{bin,sbin,lib} "$1"/etc
  touch "$1/var/lib/dpkg/status"
  ln -s usr/bin "$1/bin"
  ln -s usr/sbin "$1/sbin"
  ln -s usr/lib "$1/lib"
}
dpkg_in() { # dpkg_in ROOT LOG DPKG-ARGUMENTS...: standard input closed, so a question fails
  local root=$1 log=$2
  shift 2
  echo "dpkg $*" >>"$log"
  PATH=/usr/sbin:/usr/bin:/sbin:/bin dpkg --root="$root" --force-script-chrootless \
    --force-depends --force-unsafe-io "$@" </dev/null >>"$log" 2>&1
}
installed_version() { # installed_version ROOT
  dpkg-query --root="$1" -W -f='${db:Status-Abbrev}${Version}' markbot 2>/dev/null || true
}
# Links under /etc/systemd whose target does not exist within ROOT.
dangling_links() { # dangling_links ROOT
  local link target
  find "$1/etc/systemd" -type l 2>/dev/null | while read -r link; do
    target=$(readlink "$link")
    if [[ "$target" == /* ]]; then target="$1$target"; else target="$(dirname "$link")/$target"; fi
    [ -e "$target" ] || echo "${link#"$1"} -> $(readlink "$link")"
  done
}
dsh_state="var/lib/systemd/deb-systemd-helper-enabled"
# A question, or a conffile set aside, on an install or upgrade.
no_questions() { # no_questions ROOT LOG WHEN
  ! grep -q -i -E "configuration file|\\*\\*\\*" "$2" || fail "$3: dpkg asked: $(cat "$2")"
  leftovers=$(find "$1/etc/markbot" -name '*.dpkg-*' -o -name '*.ucf-*' 2>/dev/null || true)
  [ -z "$leftovers" ] || fail "$3: files set aside: $leftovers"
}

check "install, reinstall, remove and purge"
fresh="$work/fresh-root"
new_root "$fresh"
log="$work/dpkg-fresh.log" # dpkg's output, for the checks that follow
dpkg_in "$fresh" "$log" --install "$deb" || fail "the first install failed: $(cat "$log")"
[ "$(installed_version "$fresh")" = "ii $version" ] || fail "not installed: $(installed_version "$fresh")"
no_questions "$fresh" "$log" "the first install"
settings="$fresh/etc/markbot/markbot.env"
[ "$(mode_owner "$settings")" = "600 root:root" ] ||
  fail "postinst made markbot.env $(mode_owner "$settings"), not 600 root:root"
cmp -s "$settings" "$templates/markbot.env" || fail "markbot.env is not the template"
[ "$(mode_owner "$fresh/etc/markbot/sheet-service.env")" = "644 root:root" ] ||
  fail "postinst made sheet-service.env $(mode_owner "$fresh/etc/markbot/sheet-service.env")"
cmp -s "$fresh/etc/markbot/sheet-service.env" "$templates/sheet-service.env" ||
  fail "sheet-service.env is not the template"
grep -q '^markbot:x:[0-9]*:[0-9]*:[^:]*:/nonexistent:/usr/sbin/nologin$' "$fresh/etc/passwd" ||
  fail "no system user markbot: $(cat "$fresh/etc/passwd" 2>/dev/null)"
for unit in markbot.service markbot-sheet-service.service markbot-backup.timer; do
  [ -f "$fresh/$dsh_state/$unit.dsh-also" ] || fail "deb-systemd-helper keeps no state of $unit"
done
[ -z "$(find "$fresh/etc/systemd" -type l 2>/dev/null)" ] || fail "the install enabled units by itself"

# The operator fills in the token and enables the units; installing the
# package again (what an upgrade's postinst sees) changes neither.
echo "TELEGRAM_BOT_API=$token" >>"$settings"
cp -p "$settings" "$work/settings.before"
systemctl --root="$fresh" enable markbot.service markbot-sheet-service.service \
  markbot-backup.timer >>"$log" 2>&1 || fail "systemctl --root enable failed: $(cat "$log")"
links=$(find "$fresh/etc/systemd" -type l | sort)
[ "$(echo "$links" | wc -l)" -eq 3 ] || fail "enabling made these links: $links"
: >"$log"
dpkg_in "$fresh" "$log" --install "$deb" || fail "installing again failed: $(cat "$log")"
no_questions "$fresh" "$log" "installing again"
cmp -s "$settings" "$work/settings.before" || fail "installing again changed markbot.env"
[ "$(mode_owner "$settings")" = "600 root:root" ] || fail "installing again made markbot.env $(mode_owner "$settings")"
[ "$(find "$fresh/etc/systemd" -type l | sort)" = "$links" ] || fail "installing again changed the unit links"

: >"$log"
dpkg_in "$fresh" "$log" --remove markbot || fail "remove failed: $(cat "$log")"
dangling=$(dangling_links "$fresh")
[ -z "$dangling" ] || fail "remove left dangling links: $dangling"
cmp -s "$settings" "$work/settings.before" || fail "remove did not keep markbot.env"

dpkg_in "$fresh" "$log" --purge markbot || fail "purge failed: $(cat "$log")"
[ ! -e "$fresh/etc/markbot" ] || fail "purge left $(ls -A "$fresh/etc/markbot")"
left=$(find "$fresh/$dsh_state" "$fresh/etc/systemd" -name '*markbot*' 2>/dev/null || true)
[ -z "$left" ] || fail "purge left unit state or links: $left"
[ -z "$(installed_version "$fresh")" ] || fail "still known to dpkg: $(installed_version "$fresh")"

# --- The maintainer scripts and a running systemd ---------------------------------------
# dpkg --root never talks to systemd; this does, for the scripts of the
# package, in a mount namespace of its own whose /run says systemd runs and
# whose /etc and /usr/share are empty but for the package's templates.
# systemctl, deb-systemd-invoke, deb-systemd-helper and systemd-sysusers are
# stand-ins that record their calls; systemctl reports markbot.service as
# running.
check "the maintainer scripts' calls to a running systemd"
stand_ins="$work/stand-ins"
mkdir -p "$stand_ins"
for command in systemctl deb-systemd-invoke deb-systemd-helper systemd-sysusers; do
  cat >"$stand_ins/$command" <<STANDIN
#!/bin/sh
echo "$command \$*" >>"$work/systemd-calls"
case "$command \$*" in
"systemctl --quiet is-active markbot.service") exit 0 ;;
"systemctl --quiet is-active "*) exit 1 ;;
"deb-systemd-helper debian-installed "* | "deb-systemd-helper --quiet was-enabled "*) exit 1 ;;
esac
STANDIN
  chmod 755 "$stand_ins/$command"
done
script_calls() { # script_calls SCRIPT ARGUMENTS...: the stand-ins' calls on one line
  : >"$work/systemd-calls"
  unshare --mount sh -c 'set -e
    mount -t tmpfs none /run && mkdir -p /run/systemd/system
    mount -t tmpfs none /usr/share && mkdir -p /usr/share/markbot
    cp "$1"/*.env /usr/share/markbot/
    mount -t tmpfs none /etc
    script=$2
    shift 2
    PATH="$0:$PATH" "$script" "$@"' "$stand_ins" "$templates" "$work/control/$1" "${@:2}" \
    >>"$work/systemd-scripts.log" 2>&1 || echo "($1 failed)"
  { grep -v -e ' debian-installed ' -e ' was-enabled ' -e ' update-state ' "$work/systemd-calls" ||
    true; } | paste -sd ';' | sed 's/;/; /g'
}
if ! unshare --mount true 2>/dev/null; then
  echo "no mount namespaces here: the scripts' calls to systemd are not checked"
else
  units="markbot.service markbot-sheet-service.service markbot-backup.timer"
  # A first install starts nothing (the settings are empty); an upgrade
  # restarts what runs; from 1.0.0 the services that ran stop before the user
  # is made (their dynamic user had its name) and start again after.
  cases=(
    "postinst configure|systemd-sysusers markbot.conf; systemctl --system daemon-reload"
    "postinst configure $version|systemd-sysusers markbot.conf; systemctl --system daemon-reload; deb-systemd-invoke try-restart $units"
    "postinst configure 1.0.0|systemctl --quiet is-active markbot.service; systemctl --quiet is-active markbot-sheet-service.service; deb-systemd-invoke stop markbot.service; systemd-sysusers markbot.conf; systemctl --system daemon-reload; deb-systemd-invoke try-restart $units; deb-systemd-invoke start markbot.service"
    "prerm upgrade $version|"
    "prerm remove|deb-systemd-invoke stop markbot.service markbot-sheet-service.service markbot-backup.timer markbot-backup.service"
    "postrm upgrade $version|"
    "postrm remove|systemctl --system daemon-reload; deb-systemd-helper disable $units"
    "postrm purge|deb-systemd-helper purge $units"
  )
  for case in "${cases[@]}"; do
    read -r -a arguments <<<"${case%%|*}"
    calls=$(script_calls "${arguments[@]}")
    [ "$calls" = "${case#*|}" ] ||
      fail "${case%%|*}: called \"$calls\"; expected \"${case#*|}\""
  done
fi

# --- The previous version, as it lay on disk ----------------------------------------------
# The same programs under the previous changelog version; the units under
# /lib, the workbook service reading the bot's settings file, and that file a
# conffile (0600) with no maintainer script of 1.0.0's own (they only told a
# running systemd to reload).
check "the previous version ($previous), settings file a conffile"
old_tree="$work/old-tree"
dpkg-deb -R "$deb" "$old_tree"
sed -i "s/^Version: .*/Version: $previous/" "$old_tree/DEBIAN/control"
rm -f "$old_tree"/DEBIAN/{postinst,prerm,postrm}
mkdir -p "$old_tree/lib/systemd/system" "$old_tree/etc/markbot"
mv "$old_tree/$units_dir/markbot.service" "$old_tree/$units_dir/markbot-sheet-service.service" \
  "$old_tree/lib/systemd/system/"
sed -i 's|^EnvironmentFile=.*|EnvironmentFile=/etc/markbot/markbot.env|' \
  "$old_tree/lib/systemd/system/markbot-sheet-service.service"
rm -rf "$old_tree/usr/lib" "$old_tree/usr/libexec" "$old_tree/usr/share/markbot/"*.env
install -m 0600 "$templates/markbot.env" "$old_tree/etc/markbot/markbot.env"
echo /etc/markbot/markbot.env >"$old_tree/DEBIAN/conffiles"
(cd "$old_tree" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | sort -z |
  xargs -0 md5sum >DEBIAN/md5sums)
old_deb="$work/markbot_${previous}_old.deb"
dpkg-deb --root-owner-group -b "$old_tree" "$old_deb" >/dev/null

root="$work/root"
new_root "$root"
log="$work/dpkg-upgrade.log"
dpkg_in "$root" "$log" --install "$old_deb" || fail "installing $previous failed: $(cat "$log")"
[ "$(installed_version "$root")" = "ii $previous" ] || fail "$previous not installed: $(installed_version "$root")"
etc="$root/etc/markbot"

# The database and role an operator creates: reached over TCP with a hex
# password, as the guide recommends.
pg_port=$(echo "$TEST_DATABASE_URL" | sed -n 's/.*port=\([0-9]*\).*/\1/p')
database="markbot_pkg_$$"
password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
psql "$TEST_DATABASE_URL" -q -v ON_ERROR_STOP=1 \
  -c "CREATE ROLE $database LOGIN PASSWORD '$password'" \
  -c "CREATE DATABASE $database OWNER $database" >/dev/null
db() { psql "$TEST_DATABASE_URL dbname=$database" -Atc "$1"; }

api_port=$(free_port)
sheet_port=$(free_port)
proxy_port=$(free_port) # nobody listens there
# The settings an operator of the previous version filled in: the workbook
# service's address in the same file, and a proxy every request would take
# but for NO_PROXY (the Bot API stand-in is on loopback here, like the
# workbook service always is).
sed -i -e "s|^TELEGRAM_BOT_API=.*|TELEGRAM_BOT_API=$token|" \
  -e "s|^DATABASE_URL=.*|DATABASE_URL=postgresql://$database:$password@127.0.0.1:$pg_port/$database|" \
  -e "s|^#TELEGRAM_API_URL=.*|TELEGRAM_API_URL=http://127.0.0.1:$api_port|" \
  -e "s|^#SHEET_SERVICE_URL=.*|SHEET_SERVICE_URL=http://127.0.0.1:$sheet_port/v1/xlsx|" \
  -e "s|^#HTTPS_PROXY=.*|HTTPS_PROXY=http://127.0.0.1:$proxy_port|" \
  -e "s|^#NO_PROXY=.*|NO_PROXY=127.0.0.1,localhost|" \
  "$etc/markbot.env"
cat >>"$etc/markbot.env" <<EOF
http_proxy=http://127.0.0.1:$proxy_port
SHEET_SERVICE_LISTEN=127.0.0.1:$sheet_port
EOF
grep -q "^NO_PROXY=127.0.0.1,localhost$" "$etc/markbot.env" || fail "the template has no NO_PROXY line"
[ "$(mode_owner "$etc/markbot.env")" = "600 root:root" ] || fail "the conffile is $(mode_owner "$etc/markbot.env")"
cp -p "$etc/markbot.env" "$work/settings.before"

# --- Running as the units would -----------------------------------------------------------
runtime="$work/run"
state="$work/state"
mkdir -p "$runtime" "$state"
# The environment and command line systemd gives a unit's KEY= line (such as
# ExecStart) in ROOT: Environment= entries with %t and %S as the runtime
# and state folders, then the EnvironmentFile= entries, which win as they do
# under systemd (a "-" file may be missing; its lines are NAME=value, "#"
# starts a comment), less the UnsetEnvironment= names, and the program from
# the root. Prints one argument per line, for env.
unit_command() { # unit_command ROOT UNIT KEY [WORD]: WORD, when given, is left out of the command
  local root=$1 unit="$1/$units_dir/$2" key=$3 drop=${4:-} line file name value word
  local assignments=() unset=()
  while IFS= read -r line; do
    line=${line#Environment=}
    line=${line//%t/$runtime}
    assignments+=("${line//%S/$state}")
  done < <(grep '^Environment=' "$unit")
  while IFS= read -r file; do
    file=${file#EnvironmentFile=}
    if [[ "$file" == -* ]]; then
      file=${file#-}
      [ -e "$root$file" ] || continue
    fi
    while IFS= read -r line || [ -n "$line" ]; do
      [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
      name=${line%%=*}
      value=${line#*=}
      [[ "$value" =~ ^\"(.*)\"$ ]] && value=${BASH_REMATCH[1]}
      assignments+=("$name=$value")
    done <"$root$file"
  done < <(grep '^EnvironmentFile=' "$unit")
  read -r -a unset <<<"$(sed -n 's/^UnsetEnvironment=//p' "$unit" | tr '\n' ' ')"
  echo env
  echo -i
  echo "PATH=/usr/bin:/bin"
  for line in "${assignments[@]}"; do
    for name in "${unset[@]}"; do [ "${line%%=*}" = "$name" ] && continue 2; done
    echo "$line"
  done
  line=$(grep "^$key=" "$unit")
  for word in ${line#"$key="}; do
    [ "$word" = "$drop" ] && continue
    case "$word" in /usr/*) echo "$root$word" ;; *) echo "$word" ;; esac
  done
}
# No systemd runs the units here, so their system call filter is checked
# another way: each program runs under strace, and every call it made must be
# one the unit's SystemCallFilter= lines allow.
trace=true
if ! strace -f -qq -o /dev/null true 2>/dev/null; then
  trace=false
  echo "strace cannot trace here: the system calls are not checked against the units' filters"
fi
# extra_env: NAME=value settings given after the unit's own (they win), as
# systemd adds NOTIFY_SOCKET and WATCHDOG_USEC or an operator's drop-in would.
extra_env=()
with_extra_env() { # with_extra_env WORD...: the unit_command words with extra_env before the program
  local word done=false
  for word in "$@"; do
    if [ "$done" = false ] && [[ "$word" == "$root/"* ]]; then
      [ "${#extra_env[@]}" -eq 0 ] || printf '%s\n' "${extra_env[@]}"
      done=true
    fi
    printf '%s\n' "$word"
  done
}
run_unit() { # run_unit ROOT UNIT KEY LOG [WORD]: starts it in the background; sets started_pid
  local command=()
  mapfile -t command < <(unit_command "$1" "$2" "$3" "${5:-}")
  mapfile -t command < <(with_extra_env "${command[@]}")
  if [ "$trace" = true ]; then
    command=(strace -f -qq -o "$4.$2.syscalls" "${command[@]}")
  fi
  "${command[@]}" >>"$4" 2>&1 </dev/null &
  started_pid=$!
  pids+=("$started_pid")
}
run_unit_to_end() { # run_unit_to_end ROOT UNIT KEY LOG WHAT [WORD]: runs it and expects status 0
  run_unit "$1" "$2" "$3" "$4" "${6:-}"
  local status=0
  wait_for_exit "$started_pid" || status=$?
  [ "$status" -eq 0 ] || fail "$5 ended with status $status: $(tail -5 "$4")"
}
# The schema road of the bot's unit on its own: its ExecStart without --run.
run_schema_road() { # run_schema_road WHAT
  run_unit_to_end "$root" markbot.service ExecStart "$work/schema.log" "$1" --run
}
# The program itself: under strace it is strace's child.
program_pid() { # program_pid PID
  if [ "$trace" = true ]; then pgrep -P "$1" | head -1; else echo "$1"; fi
}
stop_unit() { # stop_unit PID WHAT: SIGTERM, and status 0 expected
  kill -TERM "$(program_pid "$1")"
  local status=0
  wait_for_exit "$1" || status=$?
  [ "$status" -eq 0 ] || fail "$2 ended with status $status on SIGTERM"
}
# The system calls a filter group stands for, nested groups expanded.
syscall_group() { # syscall_group @NAME
  systemd-analyze syscall-filter "$1" | sed -n 's/^    \([^# ][^ ]*\)$/\1/p' | while read -r item; do
    case "$item" in @*) syscall_group "$item" ;; *) echo "$item" ;; esac
  done
}
check_syscalls() { # check_syscalls UNIT: compares the calls of every run of it
  local unit="$root/$units_dir/$1" line item allowed used outside
  allowed=$(mktemp "$work/allowed.XXXXXX")
  while IFS= read -r line; do
    line=${line#SystemCallFilter=}
    if [[ "$line" == "~"* ]]; then
      for item in ${line#\~}; do
        { [[ "$item" == @* ]] && syscall_group "$item" || echo "$item"; } >"$allowed.deny"
        grep -vxF -f "$allowed.deny" "$allowed" >"$allowed.kept" || true
        mv "$allowed.kept" "$allowed"
      done
    else
      for item in $line; do
        [[ "$item" == @* ]] && syscall_group "$item" >>"$allowed" || echo "$item" >>"$allowed"
      done
    fi
  done < <(grep '^SystemCallFilter=' "$unit")
  used=$(cat "$work"/*."$1".syscalls | sed -E 's/^[0-9]+ +//; s/^<\.\.\. ([a-z0-9_]+) resumed>.*/\1/;
    s/^([a-z0-9_]+)\(.*/\1/' | grep -E '^[a-z0-9_]+$' | sort -u)
  outside=$(comm -23 <(echo "$used") <(sort -u "$allowed"))
  if [ -n "$outside" ]; then
    fail "$1: the programs made system calls its unit forbids: $(echo $outside)"
  else
    echo "$1: $(echo "$used" | wc -l) distinct system calls, all allowed by its filter"
  fi
  local families
  families=$(grep -ho 'socket(AF_[A-Z0-9]*' "$work"/*."$1".syscalls | sed 's/socket(//' | sort -u)
  for item in $families; do
    grep -q "^RestrictAddressFamilies=.*\b$item\b" "$unit" ||
      fail "$1: the programs opened an $item socket, which the unit does not allow"
  done
  echo "$1: sockets opened: $(echo $families)"
}
start_sheet_service() { # start_sheet_service LOG [socket]: sets sheet_pid
  local unit="$root/$units_dir/markbot-sheet-service.service"
  grep -q "^RuntimeDirectory=markbot-sheet-service$" "$unit" || fail "no RuntimeDirectory"
  grep -q "^RuntimeDirectoryMode=0710$" "$unit" || fail "the runtime directory is not the group's to enter"
  mkdir -m 0710 "$runtime/markbot-sheet-service" # what RuntimeDirectory= makes
  run_unit "$root" markbot-sheet-service.service ExecStart "$1"
  sheet_pid=$started_pid
  if [ "${2:-}" = socket ]; then
    local socket="$runtime/markbot-sheet-service/sheet.sock" tries=0
    until [ -S "$socket" ] || [ $((tries += 1)) -gt $((wait_seconds * 10)) ]; do sleep 0.1; done
    [ -S "$socket" ] || fail "the sheet service made no socket: $(cat "$1")"
    [ "$(stat -c %a "$socket")" = 660 ] || fail "the socket is $(stat -c %a "$socket"), not the group's"
  else
    wait_for_port "$sheet_port" || fail "the sheet service did not listen: $(cat "$1")"
  fi
  grep -q "files in $runtime/markbot-sheet-service" "$1" ||
    fail "the sheet service does not keep its files in the runtime directory: $(cat "$1")"
}
stop_sheet_service() {
  stop_unit "$sheet_pid" "the sheet service"
  rm -rf "$runtime/markbot-sheet-service" # what systemd does at stop
}
# A scripted teacher (local-chat as the Bot API) talks to the bot the unit
# starts; the bot stops with SIGTERM once the script is done, after
# converse_done (when set) has run with the bot still up. The teacher is
# local-chat's own unless converse_user names another Telegram ID; the mark
# sheet is expected unless converse_sheet=false.
converse_done=""
converse_user=1000001
converse_sheet=true
converse() { # converse SCRIPT NAME
  "$build_dir/local-chat" --port "$api_port" --token "$token" --script "$1" \
    --user-id "$converse_user" --received "$work/received-$2" --timeout "$wait_seconds" \
    >"$work/transcript-$2.txt" 2>&1 </dev/null &
  local chat_pid=$! status=0
  pids+=("$chat_pid")
  wait_for_port "$api_port" || fail "local-chat did not listen"
  run_unit "$root" markbot.service ExecStart "$work/bot.log"
  local bot_pid=$started_pid
  wait_for_exit "$chat_pid" || status=$?
  [ "$status" -eq 0 ] || fail "the scripted teacher ($2) did not finish (status $status)"
  if [ "$converse_sheet" = true ]; then
    grep -q "document 7B.xlsx (.*), saved to $work/received-$2/7B.xlsx" "$work/transcript-$2.txt" ||
      fail "the teacher did not receive the mark sheet ($2)"
    [ "$(head -c 2 "$work/received-$2/7B.xlsx" 2>/dev/null)" = "PK" ] ||
      fail "the received mark sheet is not a workbook ($2)"
  fi
  [ -z "$converse_done" ] || "$converse_done"
  stop_unit "$bot_pid" "the bot ($2)"
}

check "running $previous as its units did"
tables() { db "SELECT string_agg(tablename, ' ' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'"; }
[ -z "$(tables)" ] || fail "the new database already has tables"
run_schema_road "the schema road"
found=$(tables)
for table in users classes students templates taken_updates; do
  [[ " $found " == *" $table "* ]] || fail "the schema road did not create $table (found: $found)"
done
[ "$(db "SELECT tableowner FROM pg_tables WHERE tablename = 'users'")" = "$database" ] ||
  fail "the tables do not belong to the bot's role"
start_sheet_service "$work/sheet-service.log"
cat >"$work/first.txt" <<'SCRIPT'
/start
:k 1
:k 1
:1
7B\
7
:3
:1
Ann Lee\
Bob Stone
:k 2
:1
Unit test\
7\
2\
CHSB
Writing 10\
Speaking 5
:3
:1
1
8\
4
9\
5
SCRIPT
converse "$work/first.txt" first
grep -q "Please share your phone number to register" "$work/transcript-first.txt" ||
  fail "the bot did not ask the teacher to register"
stop_sheet_service
[ "$(db "SELECT count(*) FROM users")" = 1 ] || fail "the teacher is not registered in the database"

# What an older version left: none of what later versions added (the record
# of taken updates, the indexes, the kept assessments, the points that wait
# for a press and the record of the schema's steps), and the points on the
# students, where it kept them. The
# schema road of the new version brings the rest and moves the points into
# an assessment of their own.
db "UPDATE students s SET points = p.points FROM assessment_pupils p
      WHERE p.name = s.name AND p.user_id = s.user_id;
    DROP TABLE waiting_points, assessment_pupils, assessments, schema_version, taken_updates;
    DROP INDEX classes_user_id_id_idx, students_class_id_user_id_id_idx, templates_user_id_id" >/dev/null
[ "$(db "SELECT string_agg(points::text, ';' ORDER BY id) FROM students")" = "[8, 4];[9, 5]" ] ||
  fail "the older database was not made: $(db "SELECT string_agg(points::text, ';') FROM students")"

# --- The upgrade ------------------------------------------------------------------------------
check "upgrading $previous to $version in place"
: >"$log"
dpkg_in "$root" "$log" --install "$deb" || fail "the upgrade failed: $(cat "$log")"
[ "$(installed_version "$root")" = "ii $version" ] || fail "not upgraded: $(installed_version "$root")"
no_questions "$root" "$log" "the upgrade"
cmp -s "$etc/markbot.env" "$work/settings.before" || fail "the upgrade changed markbot.env"
[ "$(mode_owner "$etc/markbot.env")" = "600 root:root" ] || fail "the upgrade made markbot.env $(mode_owner "$etc/markbot.env")"
conffiles=$(dpkg-query --root="$root" -W -f='${Conffiles}' markbot)
[[ "$conffiles" == *"/etc/markbot/markbot.env "*" obsolete"* ]] ||
  fail "dpkg does not keep the old conffile as obsolete: \"$conffiles\""
for unit in markbot.service markbot-sheet-service.service markbot-backup.service markbot-backup.timer; do
  [ -f "$root/$units_dir/$unit" ] || fail "after the upgrade $unit is missing (dpkg removed the /lib copy)"
done
grep -q "^SHEET_SERVICE_LISTEN=127.0.0.1:$sheet_port$" "$etc/sheet-service.env" ||
  fail "sheet-service.env did not take over the listen address: $(cat "$etc/sheet-service.env")"
grep -q '^markbot:' "$root/etc/passwd" || fail "the upgrade made no system user markbot"
grep -q '^markbot-sheet-socket:x:[0-9]*:markbot$' "$root/etc/group" ||
  fail "the upgrade made no group for the sheet service's socket with the bot in it: $(grep markbot "$root/etc/group")"

# The units restart on the new programs (postinst's try-restart, which needs
# a running systemd: done here by hand, the way the new units start them).
check "running $version on the upgraded database"
run_schema_road "the schema road after the upgrade"
[[ " $(tables) " == *" taken_updates "* ]] || fail "the schema road did not migrate the old database"
[ "$(db "SELECT count(*) FROM pg_indexes WHERE indexname IN ('classes_user_id_id_idx',
  'students_class_id_user_id_id_idx', 'templates_user_id_id')")" = 3 ] ||
  fail "the schema road did not bring back the indexes"
start_sheet_service "$work/sheet-service.log"
sheet_environment=$(tr '\0' '\n' <"/proc/$(program_pid "$sheet_pid")/environ")
for secret in TELEGRAM_BOT_API DATABASE_URL PGPASSWORD; do
  ! grep -q "^$secret=" <<<"$sheet_environment" || fail "the sheet service's environment holds $secret"
done
cat >"$work/second.txt" <<'SCRIPT'
/start
:k 2
:3
:1
1
7\
3
10\
5
SCRIPT
converse "$work/second.txt" second
! grep -q "Please share your phone number" "$work/transcript-second.txt" ||
  fail "after the upgrade the teacher had to register again"
[ "$(db "SELECT count(*) FROM users")" = 1 ] || fail "the upgrade lost or doubled the teacher"
[ "$(db "SELECT string_agg(name, ',' ORDER BY id) FROM students")" = "Ann Lee,Bob Stone" ] ||
  fail "the upgrade lost the students"
# The points of the older version are kept as an assessment of their own,
# beside the one the second journey made.
kept=$(db "SELECT string_agg(a.class_name || ':' || p.name || '=' || p.points::text, ';'
             ORDER BY a.id, p.position) FROM assessments a JOIN assessment_pupils p ON p.assessment_id = a.id")
[ "$kept" = "7B:Ann Lee=[8, 4];7B:Bob Stone=[9, 5];7B:Ann Lee=[7, 3];7B:Bob Stone=[10, 5]" ] ||
  fail "the upgrade did not keep every assessment: $kept"

# --- The operator's tools ----------------------------------------------------------------------
# What an operator of the upgraded installation runs, with the unit's
# settings: the check, the watchdog, the metrics, the allow-list and erasing
# a teacher.
check "markbot --check with the unit's settings"
operator_command() { # operator_command ARG...: the installed bot with the unit's settings and extra_env
  local command=()
  mapfile -t command < <(unit_command "$root" markbot.service ExecStart |
    sed "\|^$root/usr/bin/markbot\$|,\$d")
  mapfile -t command < <(with_extra_env "${command[@]}" "$root/usr/bin/markbot")
  "${command[@]}" "$@"
}
# local-chat answers getMe for the bot's token while the check runs; a second
# one on another port holds another token, so Telegram refuses the bot's.
"$build_dir/local-chat" --port "$api_port" --token "$token" --script - \
  < <(sleep "$wait_seconds") >/dev/null 2>&1 &
pids+=("$!")
other_api_port=$(free_port)
"$build_dir/local-chat" --port "$other_api_port" --token "987654321:another-bot" --script - \
  < <(sleep "$wait_seconds") >/dev/null 2>&1 &
pids+=("$!")
wait_for_port "$api_port" && wait_for_port "$other_api_port" || fail "local-chat did not listen"
latest_schema=$(db "SELECT max(version) FROM schema_version")
tables_before=$(db "SELECT string_agg(tablename, ' ' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'")
check_case() { # check_case WHAT STATUS LINE [NAME=value...]: a line of the output begins with LINE
  local what=$1 expected=$2 line=$3 status=0 output
  shift 3
  extra_env=("$@")
  output=$(operator_command --check 2>&1) || status=$?
  extra_env=()
  [ "$status" -eq "$expected" ] || fail "--check, $what: status $status, not $expected: $output"
  awk -v line="$line" 'index($0, line) == 1 { found = 1 } END { exit !found }' <<<"$output" ||
    fail "--check, $what: no line \"$line\" in: $output"
  ! grep -qF "${token#*:}" <<<"$output" || fail "--check, $what: the token in its output"
  echo "$what: $(echo $output)"
}
check_case "all is well" 0 "sheet service: ok"
check_case "all is well" 0 "database: ok (schema $latest_schema of $latest_schema)"
check_case "a malformed setting" 1 "settings: BOT_DEBUG_LOG must be" BOT_DEBUG_LOG=sometimes
check_case "the database out of reach" 1 "sheet service: ok" \
  "DATABASE_URL=host=127.0.0.1 port=9 connect_timeout=1"
check_case "a token Telegram refuses" 1 "token: Unauthorized (Telegram refuses this token)" \
  "TELEGRAM_API_URL=http://127.0.0.1:$other_api_port"
check_case "the sheet service down" 1 "database: ok (schema $latest_schema of $latest_schema)" \
  "SHEET_SERVICE_URL=http://127.0.0.1:9/v1/xlsx"
[ "$(db "SELECT string_agg(tablename, ' ' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'")" = "$tables_before" ] ||
  fail "--check changed the tables"
for port in "$api_port" "$other_api_port"; do pkill -f -- "local-chat --port $port " || true; done

# A second teacher does the whole journey while systemd's end of the notify
# protocol is served here, the watchdog set to a second, and the metrics are
# on; they are read, and checked by Prometheus's own promtool, before the bot
# stops.
check "readiness, the watchdog and the metrics of a journey"
promtool="$build_dir/promtool/usr/bin/promtool"
if [ ! -x "$promtool" ]; then
  # Debian's prometheus package, unpacked and not installed: no server starts.
  rm -rf "$build_dir/promtool" && mkdir -p "$build_dir/promtool"
  (cd "$build_dir/promtool" && { apt-get download -q prometheus >/dev/null 2>&1 ||
    { apt-get update -q >/dev/null && apt-get download -q prometheus >/dev/null; }; } &&
    dpkg-deb -x prometheus_*.deb . && rm prometheus_*.deb) || fail "promtool could not be had"
fi
notify="$work/notify.socket"
/usr/bin/python3 -u -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
print("bound", flush=True)
while True:
    print(s.recv(4096).decode().replace("\n", " "), flush=True)
' "$notify" >"$work/notify.log" 2>&1 &
pids+=("$!")
for _ in $(seq $((wait_seconds * 10))); do [ -S "$notify" ] && break; sleep 0.1; done
chmod 666 "$notify"
metrics_port=$(free_port)
scrape_metrics() {
  curl -sf "http://127.0.0.1:$metrics_port/metrics" >"$work/metrics.txt" ||
    fail "the metrics address did not answer"
}
extra_env=("NOTIFY_SOCKET=$notify" "WATCHDOG_USEC=1000000" "BOT_METRICS_LISTEN=127.0.0.1:$metrics_port")
# The same journey; the second teacher's class has the next ID.
sed 's/^1$/2/' "$work/first.txt" >"$work/operator.txt"
converse_user=1000002 converse_done=scrape_metrics
converse "$work/operator.txt" operator
extra_env=() converse_user=1000001 converse_done=""
sleep 0.5 # the last datagrams
if "$promtool" check metrics <"$work/metrics.txt" >"$work/promtool.log" 2>&1; then
  echo "promtool: the metrics pass"
else
  fail "promtool check metrics: $(cat "$work/promtool.log")"
fi
sample() { awk -v name="$1" '$1 == name { print $2 }' "$work/metrics.txt"; }
[ "$(sample 'markbot_sheets_total{result="made"}')" = 1 ] ||
  fail "the metrics do not count the mark sheet: $(grep sheets_total "$work/metrics.txt")"
[ "$(sample 'markbot_updates_total{kind="message"}')" -ge 8 ] 2>/dev/null ||
  fail "the metrics do not count the journey's messages: $(grep updates_total "$work/metrics.txt")"
! grep -q "1000002" "$work/metrics.txt" || fail "a user ID in the metrics"
notices=$(grep -v '^bound$' "$work/notify.log" | uniq -c | awk '{ print $2 "x" $1 }' | tr '\n' ' ')
echo "the bot told systemd: $notices"
[ "$(grep -v '^bound$' "$work/notify.log" | head -1)" = "READY=1" ] || fail "READY=1 did not come first: $notices"
[ "$(grep -c '^WATCHDOG=1$' "$work/notify.log")" -ge 2 ] || fail "the watchdog was not fed: $notices"
[ "$(tail -1 "$work/notify.log")" = "STOPPING=1" ] || fail "no STOPPING=1 at the end: $notices"

# Erasing the second teacher removes all of theirs and nothing of the first.
check "markbot --erase-user removes exactly one teacher"
first_teacher() {
  db "SELECT (SELECT count(*) FROM users WHERE user_id = 1000001) || ' ' ||
             (SELECT count(*) FROM classes WHERE user_id = 1000001) || ' ' ||
             (SELECT count(*) FROM students WHERE user_id = 1000001) || ' ' ||
             (SELECT count(*) FROM templates WHERE user_id = 1000001) || ' ' ||
             (SELECT count(*) FROM assessments WHERE user_id = 1000001) || ' ' ||
             (SELECT count(*) FROM assessment_pupils WHERE user_id = 1000001)"
}
before=$(first_teacher)
[ "$(db "SELECT count(*) FROM users WHERE user_id = 1000002")" = 1 ] || fail "the second teacher is not registered"
erased=$(operator_command --erase-user 1000002 2>&1) || fail "--erase-user failed: $erased"
echo "$erased"
grep -qx "  users: 1" <<<"$erased" && grep -qx "  students: 2" <<<"$erased" &&
  grep -qx "  assessment_pupils: 2" <<<"$erased" ||
  fail "--erase-user did not say what it removed: $erased"
for table in users classes students templates assessments assessment_pupils; do
  [ "$(db "SELECT count(*) FROM $table WHERE user_id = 1000002")" = 0 ] || fail "$table keeps the erased teacher's rows"
done
[ "$(first_teacher)" = "$before" ] || fail "erasing one teacher touched the other: $before -> $(first_teacher)"
status=0
operator_command --erase-user 1000002 >/dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "erasing a teacher again gave status $status, not 1"

# A newcomer whose number is not on the school's list is refused politely,
# and nothing of theirs is stored; the list's numbers stay out of the log.
check "the allow-list refuses a number not on it"
printf '/start\n:k 1\n' >"$work/newcomer.txt"
extra_env=("BOT_ALLOWED_PHONES=8 701 234 56 78")
converse_user=1000003 converse_sheet=false
converse "$work/newcomer.txt" newcomer
extra_env=() converse_user=1000001 converse_sheet=true
grep -qF "your phone number is not on its list" "$work/transcript-newcomer.txt" ||
  fail "the newcomer was not refused: $(cat "$work/transcript-newcomer.txt")"
[ "$(db "SELECT count(*) FROM users WHERE user_id = 1000003")" = 0 ] || fail "the refused newcomer was stored"
! grep -q "7012345678\|701 234" "$work/bot.log" || fail "the allow-list's numbers reached the log"

# --- Peer authentication ----------------------------------------------------------------------
# The guide's way for a PostgreSQL on the same server: a cluster of its own
# with Debian's default for the local socket (peer), a fixed unprivileged
# system user (nobody here, as markbot on a server) and a role of the same
# name without a password. The schema road logs in as that user and no other.
check "peer authentication of a fixed system user over the socket"
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
peer_cluster="$work/peer-pg"
mkdir -p "$peer_cluster/data" "$peer_cluster/sock" "$peer_cluster/log"
chown postgres "$peer_cluster/data" "$peer_cluster/sock" "$peer_cluster/log"
chmod 700 "$peer_cluster/data"
runuser -u postgres -- "$pg_bin/initdb" -D "$peer_cluster/data" -U postgres --auth-local=peer \
  --auth-host=reject -E UTF8 --locale=C.UTF-8 >/dev/null
runuser -u postgres -- "$pg_bin/pg_ctl" -D "$peer_cluster/data" -l "$peer_cluster/log/postgres.log" -w \
  -o "-k $peer_cluster/sock -c listen_addresses=''" start >/dev/null
runuser -u postgres -- psql -h "$peer_cluster/sock" -q -v ON_ERROR_STOP=1 \
  -c "CREATE ROLE nobody LOGIN" -c "CREATE DATABASE markbot OWNER nobody" >/dev/null
peer_url="postgresql:///markbot?host=$peer_cluster/sock"
runuser -u nobody -- env -i DATABASE_URL="$peer_url" "$root/usr/bin/markbot" --apply-schema \
  >"$work/peer.log" 2>&1 || fail "the fixed user could not log in by peer: $(cat "$work/peer.log")"
runuser -u postgres -- psql -h "$peer_cluster/sock" -d markbot -Atc \
  "SELECT tableowner FROM pg_tables WHERE tablename = 'users'" | grep -qx nobody ||
  fail "the schema road did not create the tables as the fixed user"
# Another system user cannot pose as that role.
if env -i DATABASE_URL="postgresql://nobody@/markbot?host=$peer_cluster/sock" \
  "$root/usr/bin/markbot" --apply-schema >"$work/peer-refused.log" 2>&1 ||
  ! grep -q "Peer authentication failed" "$work/peer-refused.log"; then
  fail "root logged in as the fixed user's role: $(cat "$work/peer-refused.log")"
fi

# --- Backup and restore ----------------------------------------------------------------------
# The timer's service with its unit's settings, the password now in
# PGPASSWORD as the guide advises; two older dumps lie there and BACKUP_KEEP=2.
check "the backup service, and a restore into a new database"
sed -i -e "s|^DATABASE_URL=.*|DATABASE_URL=postgresql://$database@127.0.0.1:$pg_port/$database|" \
  -e "s|^#PGPASSWORD=.*|PGPASSWORD=$password|" -e "s|^#BACKUP_KEEP=.*|BACKUP_KEEP=2|" "$etc/markbot.env"
backups="$state/markbot/backups"
mkdir -p -m 0700 "$backups" # what StateDirectory= makes
touch "$backups/markbot-20260101T023000Z.dump" "$backups/markbot-20260102T023000Z.dump"
! unit_command "$root" markbot-backup.service ExecStart | grep -q '^TELEGRAM_BOT_API=' ||
  fail "the backup service gets the bot token"
run_unit_to_end "$root" markbot-backup.service ExecStart "$work/backup.log" "the backup"
cat "$work/backup.log"
kept=$(cd "$backups" && ls)
dump=$(ls "$backups"/markbot-2*.dump | sort | tail -1)
[ "$(echo $kept)" = "markbot-20260102T023000Z.dump $(basename "$dump")" ] ||
  fail "with BACKUP_KEEP=2 the backup folder holds: $(echo $kept)"
pg_restore --list "$dump" >/dev/null 2>&1 || fail "the new dump is not one pg_restore reads"

# After the backup a class is added; the restore brings back the state of the
# dump, into a new database, as the guide says: the bot's settings name it,
# and the restore runs as the bot with the unit's settings (no password on
# the command line). The old database stays as it was.
db "INSERT INTO classes (name, grade, user_id) SELECT '9Z', 9, user_id FROM users" >/dev/null
# restore_into NAME COMMAND...: a new database NAME of the bot's role, named in
# the settings file, and COMMAND run with the unit's settings.
restore_into() {
  local name=$1 command=()
  shift
  psql "$TEST_DATABASE_URL" -q -v ON_ERROR_STOP=1 \
    -c "CREATE DATABASE $name OWNER $database ENCODING 'UTF8' TEMPLATE template0" >/dev/null
  sed -i "s|^DATABASE_URL=\(.*\)/[^/]*$|DATABASE_URL=\1/$name|" "$etc/markbot.env"
  mapfile -t command < <(unit_command "$root" markbot.service ExecStart |
    sed "\|^$root/usr/bin/markbot\$|,\$d")
  "${command[@]}" "$@" >"$work/restore.log" 2>&1 || fail "the restore into $name failed: $(cat "$work/restore.log")"
}
db_in() { psql "$TEST_DATABASE_URL dbname=$1" -Atc "$2"; }
restore_into "${database}_restored" "$root/usr/bin/markbot" --pg-restore --single-transaction \
  --no-owner "$dump"
[ "$(db_in "${database}_restored" "SELECT string_agg(name, ',' ORDER BY id) FROM classes")" = "7B" ] ||
  fail "the restore did not bring back the classes of the dump"
[ "$(db_in "${database}_restored" "SELECT count(*) FROM students")" = 2 ] ||
  fail "the restored database lacks the students"
[ "$(db "SELECT count(*) FROM classes")" = 2 ] || fail "the restore changed the old database"
run_schema_road "the schema road on the restored database"
[ "$(db_in "${database}_restored" "SELECT tableowner FROM pg_tables WHERE tablename = 'users'")" = "$database" ] ||
  fail "the restored tables do not belong to the bot's role"

# A dump of the first released version, in plain SQL, restored the same way
# with psql; the bot's schema steps bring it up to date. This time the bot
# and the sheet service run with the package's defaults: the sheet service's
# socket, which only their shared group can enter.
check "restoring a dump of 1.0.0, and a journey on it over the sheet service's socket"
restore_into "${database}_from_100" "$root/usr/bin/markbot" --psql --quiet --single-transaction \
  -v ON_ERROR_STOP=1 --file="$source_dir/tests/package/fixtures/markbot-1.0.0.sql"
run_schema_road "the schema road on the restored 1.0.0 database"
[ "$(db_in "${database}_from_100" "SELECT max(version) FROM schema_version")" = "$(ls "$source_dir"/db/schema/*.sql | wc -l)" ] ||
  fail "the schema road did not bring the 1.0.0 database up to date"
sed -i 's|^SHEET_SERVICE_URL=|#SHEET_SERVICE_URL=|' "$etc/markbot.env"
sed -i 's|^SHEET_SERVICE_LISTEN=|#SHEET_SERVICE_LISTEN=|' "$etc/sheet-service.env"
stop_sheet_service
start_sheet_service "$work/sheet-service.log" socket
# The check reaches the service (Telegram is not there now) and has no
# warning about its address.
checked=$(operator_command --check 2>&1) || true
grep -q "^sheet service: ok$" <<<"$checked" || fail "--check does not reach the socket: $checked"
! grep -q "network address" <<<"$checked" || fail "--check warns of the socket: $checked"
converse "$work/second.txt" from-100
kept=$(db_in "${database}_from_100" "SELECT string_agg(a.class_name || ':' || p.name || '=' || p.points::text, ';'
  ORDER BY a.id, p.position) FROM assessments a JOIN assessment_pupils p ON p.assessment_id = a.id")
[ "$kept" = "7B:Ann Lee=[8, 4];7B:Bob Stone=[9, 5];7B:Ann Lee=[7, 3];7B:Bob Stone=[10, 5]" ] ||
  fail "the journey on the 1.0.0 database did not keep every assessment: $kept"
stop_sheet_service

if [ "$trace" = true ]; then
  check "system calls and socket families against the units' filters"
  check_syscalls markbot.service
  check_syscalls markbot-sheet-service.service
  check_syscalls markbot-backup.service
fi

check "what the logs keep"
grep -q "BOT has started" "$work/bot.log" || fail "the bot log lacks its start line"
# The settings file leaves the request/reply lines off: no teacher's words in the journal.
! grep -q "Endpoint: " "$work/bot.log" || fail "the service logs every request and reply by default"
for name in bot schema sheet-service backup restore; do
  ! grep -q "$phone" "$work/$name.log" || fail "a phone number reached the $name log"
  ! grep -qF "${token#*:}" "$work/$name.log" || fail "the token reached the $name log"
  ! grep -qF "$password" "$work/$name.log" || fail "the database password reached the $name log"
done

check "purging the upgraded package"
: >"$log"
dpkg_in "$root" "$log" --purge markbot || fail "purge failed: $(cat "$log")"
[ ! -e "$etc" ] || fail "purge left $(ls -A "$etc")"

if [ "$failures" -ne 0 ]; then
  for name in schema bot sheet-service backup; do
    echo "--- $name" >&2
    tail -n 40 "$work/$name".log >&2 || true
  done
  for name in "$work"/transcript-*.txt; do
    echo "--- $name" >&2
    tail -n 60 "$name" >&2 || true
  done
  exit 1
fi
echo "the package passed"
