#!/usr/bin/env bash
# The Debian package, proven on this machine: builds it (scripts/package, in
# the given build tree), extracts it into a temporary root, checks what it
# holds, lints it, verifies and scores its systemd units, resolves its
# dependencies against this machine's package lists, and then runs the
# extracted programs the way their units start them (the unit's Environment=,
# EnvironmentFile= and Exec lines, the example settings file filled in)
# against a database of its own in the test PostgreSQL and local-chat as the
# Bot API: the schema road creates the tables, a scripted teacher registers
# and receives a mark sheet, and SIGTERM stops the bot with status 0. Then a
# backup is restored as the operator's guide says, every system call the
# programs made is checked against their unit's filter, and the bot's log is
# searched for the phone number and the token.
#
# Usage: package_test.sh BUILD_DIR   (TEST_DATABASE_URL names the PostgreSQL)
# PACKAGE_TEST_WAIT_SECONDS bounds every wait for a program (default 60).
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
wait_seconds=${PACKAGE_TEST_WAIT_SECONDS:-60}
max_score=2.0
token="123456789:package-test-token"
phone="15550001234"  # what local-chat's teacher shares

if [ -z "${TEST_DATABASE_URL:-}" ]; then
  echo "TEST_DATABASE_URL is not set; run this through scripts/test" >&2
  exit 1
fi

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
check() { echo "--- $*"; }

work=$(mktemp -d /tmp/markbot-package-test.XXXXXX)
chmod 755 "$work"
pids=()
database=""
cleanup() {
  local pid
  # A program under strace is strace's child, and outlives a killed strace.
  for pid in "${pids[@]}"; do
    kill -KILL $(pgrep -P "$pid") "$pid" 2>/dev/null || true
  done
  if [ -n "$database" ]; then
    psql "$TEST_DATABASE_URL" -q -c "DROP DATABASE IF EXISTS ${database}_restored" \
      -c "DROP DATABASE IF EXISTS $database" \
      -c "DROP ROLE IF EXISTS $database" >/dev/null 2>&1 || true
  fi
  if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "kept for inspection: $work" >&2; fi
}
trap cleanup EXIT

wait_for_port() {  # wait_for_port PORT
  for _ in $(seq $((wait_seconds * 10))); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
wait_for_exit() {  # wait_for_exit PID: its status, or 124 when it still runs
  for _ in $(seq $((wait_seconds * 10))); do
    kill -0 "$1" 2>/dev/null || { wait "$1" && return 0 || return $?; }
    sleep 0.1
  done
  return 124
}
free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# --- Building -----------------------------------------------------------------
check "building the package"
deb=$("$source_dir/scripts/package" --build-dir "$build_dir" 2>"$work/package.log" | tail -1) || {
  cat "$work/package.log" >&2
  fail "scripts/package failed"
  exit 1
}
echo "$deb"
version=$(dpkg-deb -f "$deb" Version)
root="$work/root"
dpkg-deb -x "$deb" "$root"
mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control"

# --- What it holds --------------------------------------------------------------
check "contents"
for path in usr/bin/markbot usr/bin/markbot-sheet-service usr/bin/markbot-local-chat; do
  [ -x "$root/$path" ] || fail "$path is missing or not executable"
done
for path in lib/systemd/system/markbot.service lib/systemd/system/markbot-sheet-service.service \
  etc/markbot/markbot.env usr/share/markbot/schema.sql usr/share/doc/markbot/copyright \
  usr/share/doc/markbot/changelog.gz usr/share/doc/markbot/operator-guide.md \
  usr/share/man/man1/markbot.1.gz usr/share/man/man1/markbot-sheet-service.1.gz \
  usr/share/man/man1/markbot-local-chat.1.gz; do
  [ -f "$root/$path" ] || fail "$path is missing"
done
cmp -s "$root/usr/share/markbot/schema.sql" "$source_dir/db/schema.sql" ||
  fail "the packaged schema.sql is not db/schema.sql"
env_entry=$(dpkg-deb -c "$deb" | grep ' ./etc/markbot/markbot.env$' || true)
[[ "$env_entry" == "-rw------- root/root "* ]] ||
  fail "the settings file must be root's alone (0600 root/root): $env_entry"
grep -qx /etc/markbot/markbot.env "$work/control/conffiles" ||
  fail "/etc/markbot/markbot.env is not a conffile"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in ca-certificates libcurl4 libpq5 libxlsxwriter; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
for program in markbot markbot-sheet-service markbot-local-chat; do
  printed=$("$root/usr/bin/$program" --version)
  [ "${printed##* }" = "$version" ] ||
    fail "$program --version printed \"$printed\", not the package version $version"
done

# --- Lint -------------------------------------------------------------------------
check "lintian"
lintian --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>/dev/null || true
cat "$work/lintian.txt"
! grep -q '^E: ' "$work/lintian.txt" || fail "lintian reports errors"
# The one warning kept: the settings file holds the token, so only root may
# read it.
unexpected=$(grep '^W: ' "$work/lintian.txt" |
  grep -vxF 'W: markbot: non-standard-file-perm 0600 != 0644 [etc/markbot/markbot.env]' || true)
[ -z "$unexpected" ] || fail "lintian warns: $unexpected"

# --- Units --------------------------------------------------------------------------
# systemd-analyze looks up units and the programs they run under --root, and
# the manual pages the units name through man; the root holds this machine's
# units (for the targets ours refer to) and the package.
check "systemd-analyze verify and security"
verify_root="$work/verify-root"
mkdir -p "$verify_root/usr/lib/systemd"
cp -a /lib/systemd/system "$verify_root/usr/lib/systemd/"
cp -a "$root/." "$verify_root/"
for unit in markbot.service markbot-sheet-service.service; do
  if ! output=$(MANPATH="$verify_root/usr/share/man" \
    systemd-analyze verify --root="$verify_root" "$unit" 2>&1) || [ -n "$output" ]; then
    fail "systemd-analyze verify $unit: $output"
  fi
  line=$(systemd-analyze security --offline=true --root="$verify_root" "$unit" 2>&1 | tail -1)
  echo "$line"
  score=$(echo "$line" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
  if [ -z "$score" ] || ! awk -v s="$score" -v m="$max_score" 'BEGIN { exit !(s <= m) }'; then
    fail "$unit scores \"$line\", above $max_score"
  fi
done

# --- Dependencies ---------------------------------------------------------------------
check "apt-get install --simulate"
if ! apt-get install --simulate "$deb" >"$work/apt.txt" 2>&1 ||
  ! grep -q '^Inst markbot ' "$work/apt.txt"; then
  cat "$work/apt.txt" >&2
  fail "the package's dependencies do not resolve here"
fi

# --- Running as the units would -----------------------------------------------------------
# The database and role an operator creates, reached over TCP with a password.
check "running the extracted programs as their units do"
pg_port=$(echo "$TEST_DATABASE_URL" | sed -n 's/.*port=\([0-9]*\).*/\1/p')
database="markbot_pkg_$$"
password="pw$RANDOM$RANDOM"
psql "$TEST_DATABASE_URL" -q -v ON_ERROR_STOP=1 \
  -c "CREATE ROLE $database LOGIN PASSWORD '$password'" \
  -c "CREATE DATABASE $database OWNER $database" >/dev/null

api_port=$(free_port)
sheet_port=$(free_port)
etc="$work/etc"
mkdir -p "$etc/markbot"
# The example file as shipped, with the values an operator fills in.
sed -e "s|^TELEGRAM_BOT_API=.*|TELEGRAM_BOT_API=$token|" \
  -e "s|^DATABASE_URL=.*|DATABASE_URL=postgresql://$database:$password@127.0.0.1:$pg_port/$database|" \
  -e "s|^#TELEGRAM_API_URL=.*|TELEGRAM_API_URL=http://127.0.0.1:$api_port|" \
  -e "s|^#SHEET_SERVICE_LISTEN=.*|SHEET_SERVICE_LISTEN=127.0.0.1:$sheet_port|" \
  -e "s|^#SHEET_SERVICE_URL=.*|SHEET_SERVICE_URL=http://127.0.0.1:$sheet_port/v1/xlsx|" \
  "$root/etc/markbot/markbot.env" >"$etc/markbot/markbot.env"
runtime="$work/run"
mkdir -p "$runtime"

# The environment and command line systemd gives a unit's KEY= line (ExecStart
# or ExecStartPre): Environment= entries with %t as the runtime folder, then
# the EnvironmentFile, whose entries win as they do under systemd (its lines
# are NAME=value; "#" starts a comment), and the program from the extracted
# root. Prints one argument per line, for env.
unit_command() {  # unit_command UNIT KEY
  local unit="$root/lib/systemd/system/$1" key=$2 line name value
  echo env
  echo -i
  echo "PATH=/usr/bin:/bin"
  while IFS= read -r line; do
    line=${line#Environment=}
    echo "${line//%t/$runtime}"
  done < <(grep '^Environment=' "$unit")
  while IFS= read -r line; do
    while IFS= read -r line || [ -n "$line" ]; do
      [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
      name=${line%%=*}
      value=${line#*=}
      [[ "$value" =~ ^\"(.*)\"$ ]] && value=${BASH_REMATCH[1]}
      echo "$name=$value"
    done <"$etc/${line#EnvironmentFile=/etc/}"
  done < <(grep '^EnvironmentFile=' "$unit")
  line=$(grep "^$key=" "$unit")
  line=${line#"$key="}
  for word in $line; do
    case "$word" in /usr/bin/*) echo "$root$word" ;; *) echo "$word" ;; esac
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
run_unit() {  # run_unit UNIT KEY LOG: starts it in the background; sets started_pid
  local command=()
  mapfile -t command < <(unit_command "$1" "$2")
  if [ "$trace" = true ]; then
    command=(strace -f -qq -o "$3.$1.syscalls" "${command[@]}")
  fi
  "${command[@]}" >>"$3" 2>&1 </dev/null &
  started_pid=$!
  pids+=("$started_pid")
}
# Signals go to the program itself: under strace that is strace's child.
# strace then ends with the program's status.
stop_unit() {  # stop_unit PID
  local target=$1
  if [ "$trace" = true ]; then target=$(pgrep -P "$1" | head -1); fi
  kill -TERM "$target"
}
# The system calls a filter group stands for, nested groups expanded.
syscall_group() {  # syscall_group @NAME
  systemd-analyze syscall-filter "$1" | sed -n 's/^    \([^# ][^ ]*\)$/\1/p' | while read -r item; do
    case "$item" in @*) syscall_group "$item" ;; *) echo "$item" ;; esac
  done
}
check_syscalls() {  # check_syscalls UNIT: compares the calls of every run of it
  local unit="$root/lib/systemd/system/$1" line item allowed used outside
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
grep -q "^RuntimeDirectory=markbot-sheet-service$" \
  "$root/lib/systemd/system/markbot-sheet-service.service" || fail "no RuntimeDirectory"
mkdir -m 0700 "$runtime/markbot-sheet-service"  # what RuntimeDirectory= makes

tables() {
  psql "$TEST_DATABASE_URL dbname=$database" -Atc \
    "SELECT string_agg(tablename, ' ' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'"
}
[ -z "$(tables)" ] || fail "the new database already has tables"
for round in first second; do
  run_unit markbot.service ExecStartPre "$work/schema.log"
  status=0
  wait_for_exit "$started_pid" || status=$?
  [ "$status" -eq 0 ] || fail "the schema road ($round run) ended with status $status: $(cat "$work/schema.log")"
done
found=$(tables)
for table in users classes students templates; do
  [[ " $found " == *" $table "* ]] || fail "the schema road did not create $table (found: $found)"
done
[ "$(psql "$TEST_DATABASE_URL dbname=$database" -Atc "SELECT tableowner FROM pg_tables WHERE tablename = 'users'")" = "$database" ] ||
  fail "the tables do not belong to the bot's role"

run_unit markbot-sheet-service.service ExecStart "$work/sheet-service.log"
sheet_pid=$started_pid
wait_for_port "$sheet_port" || fail "the sheet service did not listen: $(cat "$work/sheet-service.log")"
grep -q "files in $runtime/markbot-sheet-service" "$work/sheet-service.log" ||
  fail "the sheet service does not keep its files in the runtime directory: $(cat "$work/sheet-service.log")"

cat >"$work/script.txt" <<'SCRIPT'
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
:2
:1
1
8\
4
9\
5
SCRIPT
"$root/usr/bin/markbot-local-chat" --port "$api_port" --token "$token" \
  --script "$work/script.txt" --received "$work/received" --timeout "$wait_seconds" \
  >"$work/transcript.txt" 2>&1 </dev/null &
chat_pid=$!
pids+=("$chat_pid")
wait_for_port "$api_port" || fail "local-chat did not listen"
run_unit markbot.service ExecStart "$work/bot.log"
bot_pid=$started_pid
status=0
wait_for_exit "$chat_pid" || status=$?
[ "$status" -eq 0 ] || fail "the scripted teacher did not finish (status $status)"
grep -q "Please share your phone number to register" "$work/transcript.txt" ||
  fail "the bot did not ask the teacher to register"
grep -q "document 7B.xlsx (.*), saved to $work/received/7B.xlsx" "$work/transcript.txt" ||
  fail "the teacher did not receive the mark sheet"
[ "$(head -c 2 "$work/received/7B.xlsx" 2>/dev/null)" = "PK" ] ||
  fail "the received mark sheet is not a workbook"
[ "$(psql "$TEST_DATABASE_URL dbname=$database" -Atc "SELECT count(*) FROM users")" = 1 ] ||
  fail "the teacher is not registered in the database"

stop_unit "$bot_pid"
status=0
wait_for_exit "$bot_pid" || status=$?
[ "$status" -eq 0 ] || fail "the bot ended with status $status on SIGTERM"
stop_unit "$sheet_pid"
status=0
wait_for_exit "$sheet_pid" || status=$?
[ "$status" -eq 0 ] || fail "the sheet service ended with status $status on SIGTERM"

# The guide's backup and restore: a custom-format dump, restored into a new
# database owned by the bot's role, which the schema road then accepts.
check "backup and restore"
restored="${database}_restored"
pg_dump --dbname="$TEST_DATABASE_URL dbname=$database" --format=custom --file="$work/backup.dump" ||
  fail "pg_dump failed"
psql "$TEST_DATABASE_URL" -q -c "CREATE DATABASE $restored OWNER $database" >/dev/null
pg_restore --no-owner --role="$database" --dbname="$TEST_DATABASE_URL dbname=$restored" \
  "$work/backup.dump" || fail "pg_restore failed"
[ "$(psql "$TEST_DATABASE_URL dbname=$restored" -Atc "SELECT string_agg(name, ',' ORDER BY id) FROM students")" = "Ann Lee,Bob Stone" ] ||
  fail "the restored database lacks the students"
sed -i "s|^DATABASE_URL=.*/$database\$|&_restored|" "$etc/markbot/markbot.env"
grep -q "^DATABASE_URL=.*/$restored\$" "$etc/markbot/markbot.env" || fail "cannot point the settings at the restored database"
run_unit markbot.service ExecStartPre "$work/schema.log"
status=0
wait_for_exit "$started_pid" || status=$?
[ "$status" -eq 0 ] || fail "the schema road refused the restored database (status $status)"

if [ "$trace" = true ]; then
  check "system calls and socket families against the units' filters"
  check_syscalls markbot.service
  check_syscalls markbot-sheet-service.service
fi

check "what the bot's log keeps"
grep -q "BOT has started" "$work/bot.log" || fail "the bot log lacks its start line"
# The settings file leaves the request/reply lines off: no teacher's words in the journal.
! grep -q "Endpoint: " "$work/bot.log" || fail "the service logs every request and reply by default"
! grep -q "$phone" "$work/bot.log" || fail "a phone number reached the bot's log"
! grep -qF "${token#*:}" "$work/bot.log" || fail "the token reached the bot's log"

if [ "$failures" -ne 0 ]; then
  for log in schema bot sheet-service transcript; do
    echo "--- $log" >&2
    tail -n 40 "$work/$log".* >&2 || true
  done
  exit 1
fi
echo "the package passed"
