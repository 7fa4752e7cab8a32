#!/bin/sh
# A private CUPS server in FOLDER: its own cupsd with its ServerRoot, spool, logs, cache and
# state there, listening on the unix socket FOLDER/cups.sock (and on a TCP address when asked),
# with browsing and the web interface off. Shared by the end-to-end tests
# (tests/support/cups_server.h) and the bench (bench/private_cups.py).
#
#   private_cupsd.sh --check
#       prints why no private cupsd can run on this machine, and fails, if it cannot
#   private_cupsd.sh [OPTION...] FOLDER QUEUE...
#       writes the configuration with the queues and runs cupsd
#   private_cupsd.sh --again FOLDER
#       runs cupsd again on the configuration, jobs and state a stopped or killed one left
#
# The options:
#   --log-level LEVEL   cupsd's LogLevel (info if not given)
#   --listen ADDRESS    listens on ADDRESS (e.g. 127.0.0.1:8631) as well as on the socket
#   --auth OPERATION    the IPP operation OPERATION (e.g. Create-Job) wants Basic
#                       authentication from a client reached over TCP; may be repeated. On the
#                       socket cupsd knows its client's user without a password.
#
# A QUEUE is a raw queue: its NAME, then any of these, each after a comma:
#   default             the default destination
#   rejecting           does not accept jobs
#   stopped             accepts jobs and does not print them
#   error-policy=POLICY what the queue does when its backend fails (stop-printer if not given)
#   device=URI          its device, a URI without commas; if not given the capture backend
#                       below, writing to FOLDER/printed-NAME
# e.g. "labels,default" or "other,error-policy=abort-job,device=socket://127.0.0.1:9100".
#
# cupsd runs in the foreground with this script's process id, so that a signal sent to that
# id reaches cupsd itself. Its output, and this script's own errors once FOLDER is known, go
# to FOLDER/log/cupsd.out.
set -u

fail() {
  echo "$*" >&2
  exit 1
}

# Each prints what it found, or why it found nothing and fails.
find_cupsd() {
  for path in /usr/sbin/cupsd /usr/local/sbin/cupsd; do
    [ -x "$path" ] && echo "$path" && return 0
  done
  echo "cupsd is not installed (Debian: cups)"
  return 1
}

# CUPS's own programs: the socket backend, and cups-exec, which cupsd runs backends with.
find_server_bin() {
  for candidate in "$(cups-config --serverbin 2>/dev/null)" /usr/lib/cups /usr/libexec/cups; do
    if [ -n "$candidate" ] && [ -x "$candidate/backend/socket" ] &&
      [ -x "$candidate/daemon/cups-exec" ]; then
      echo "$candidate"
      return 0
    fi
  done
  echo "CUPS's socket backend and cups-exec were not found"
  return 1
}

usage="usage: $0 --check | [OPTION...] FOLDER QUEUE... | --again FOLDER"
if [ "${1-}" = --check ]; then
  for look in find_cupsd find_server_bin; do
    found=$($look) || { echo "$found"; exit 1; }
  done
  exit 0
fi
again=false log_level=info listen="" auth=""
if [ "${1-}" = --again ]; then
  again=true
  shift
fi
while ! $again && [ $# -ge 2 ]; do
  case $1 in
    --log-level) log_level=$2 ;;
    --listen) listen="$listen $2" ;;
    --auth) auth="$auth $2" ;;
    *) break ;;
  esac
  shift 2
done
[ $# -ge 1 ] || fail "$usage"
folder=$1
shift
mkdir -p "$folder/log" || fail "cannot make $folder/log"
exec >"$folder/log/cupsd.out" 2>&1

cupsd=$(find_cupsd) || fail "$cupsd"
run_cupsd() {
  exec "$cupsd" -f -c "$folder/etc/cupsd.conf" -s "$folder/etc/cups-files.conf"
}
if $again; then
  [ $# -eq 0 ] || fail "$usage"
  run_cupsd
fi

server_bin=$(find_server_bin) || fail "$server_bin"
for sub in etc spool/tmp cache state bin/backend bin/daemon bin/filter client home; do
  mkdir -p "$folder/$sub" || fail "cannot make $folder/$sub"
done
# cupsd runs backends that are not root's own as the user lp, which must reach the spool.
chmod 0755 "$folder"
ln -sf "$server_bin/daemon/cups-exec" "$folder/bin/daemon/cups-exec"
ln -sf "$server_bin/backend/socket" "$folder/bin/backend/socket"

# capture:PATH appends each job's bytes to PATH. While a file PATH.hold exists a job waits
# before it writes, as a printer that is busy. While a file PATH.offline exists a job waits
# before it writes and the printer's state reasons say it is off line, as a backend reports a
# printer switched off. While a file PATH.fail exists the next job writes only its first 100
# bytes, removes PATH.fail and fails, as a printer that breaks down in the middle of a job.
cat >"$folder/bin/backend/capture" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Labelwright capture"'; exit 0; fi
file=${DEVICE_URI#capture:}
while [ -e "$file.hold" ]; do sleep 0.05; done
if [ -e "$file.offline" ]; then
  echo "STATE: +offline-report" >&2
  while [ -e "$file.offline" ]; do sleep 0.05; done
  echo "STATE: -offline-report" >&2
fi
if [ -e "$file.fail" ]; then
  rm -f "$file.fail"
  head -c 100 "${6:--}" >> "$file"
  echo "ERROR: the capture printer broke down" >&2
  exit 1
fi
cat "${6:--}" >> "$file"
BACKEND
# Owner only: cupsd runs such a backend as root, which may write in the caller's folder.
chmod 0700 "$folder/bin/backend/capture"

{
  for entry in "ServerRoot etc" "ServerBin bin" "RequestRoot spool" "TempDir spool/tmp" \
    "CacheDir cache" "StateDir state" "AccessLog log/access_log" "ErrorLog log/error_log" \
    "PageLog log/page_log" "Printcap state/printcap"; do
    echo "${entry% *} $folder/${entry#* }"
  done
  echo "FileDevice No"
  if [ "$(id -u)" -eq 0 ]; then
    echo "SystemGroup root"
  else
    # An unprivileged cupsd runs everything as the user who started it.
    echo "User $(id -un)"
    echo "Group $(id -gn)"
    echo "SystemGroup $(id -gn)"
  fi
} >"$folder/etc/cups-files.conf"

{
  echo "LogLevel $log_level"
  echo "Listen $folder/cups.sock"
  for address in $listen; do
    echo "Listen $address"
  done
  cat <<'CONF'
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultShared No
DefaultAuthType None
<Location />
Order allow,deny
Allow all
</Location>
<Policy default>
CONF
  for operation in $auth; do
    printf '<Limit %s>\nAuthType Basic\nRequire valid-user\nOrder deny,allow\n</Limit>\n' \
      "$operation"
  done
  cat <<'CONF'
<Limit All>
Order deny,allow
</Limit>
</Policy>
CONF
} >"$folder/etc/cupsd.conf"

: >"$folder/etc/printers.conf"
for queue in "$@"; do
  name=${queue%%,*}
  options=${queue#"$name"}
  tag=Printer state=Idle accepting=Yes policy=stop-printer device=capture:$folder/printed-$name
  while [ -n "$options" ]; do
    options=${options#,}
    option=${options%%,*}
    options=${options#"$option"}
    case $option in
      default) tag=DefaultPrinter ;;
      rejecting) accepting=No ;;
      stopped) state=Stopped ;;
      error-policy=*) policy=${option#error-policy=} ;;
      device=*) device=${option#device=} ;;
      "") ;;
      *) fail "queue $name: unknown option $option" ;;
    esac
  done
  printf '<%s %s>\nDeviceURI %s\nState %s\nAccepting %s\nShared No\nErrorPolicy %s\n</%s>\n' \
    "$tag" "$name" "$device" "$state" "$accepting" "$policy" "$tag" >>"$folder/etc/printers.conf"
done

run_cupsd
