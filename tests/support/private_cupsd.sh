#!/bin/sh
# A private CUPS server in FOLDER: its own cupsd with its ServerRoot, spool, logs, cache and
# state there, listening on the unix socket FOLDER/cups.sock (and on a TCP address when asked),
# with browsing and the web interface off. Shared by the end-to-end tests
# (tests/support/cups_server.h) and the bench (bench/private_cups.py).
#
#   private_cupsd.sh --check
#       prints why no private cupsd can run on this machine, and fails, if it cannot
#   private_cupsd.sh --check-model MODEL
#       prints why a queue with the driver MODEL (below) cannot print here, and fails, if it
#       cannot: no such driver, or a filter of its chain missing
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
# A QUEUE is its NAME, then any of these, each after a comma:
#   default             the default destination
#   rejecting           does not accept jobs
#   stopped             accepts jobs and does not print them
#   error-policy=POLICY what the queue does when its backend fails (stop-printer if not given)
#   device=URI          its device, a URI without commas; if not given the capture backend
#                       below, writing to FOLDER/printed-NAME
#   model=MODEL         a queue with a driver: the PPD that `lpinfo -m` lists as MODEL (e.g.
#                       drv:///sample.drv/dymo.ppd), whose jobs go through the system's filters
#                       (pdftopdf, pdftoraster or gstoraster, the driver's own) before the
#                       device gets them. Without it the queue is raw: the device gets the
#                       job's bytes as they came.
#   media=SIZE          the default page size of a queue with a driver, one of its PPD's
#                       PageSize choices (e.g. w79h252); if not given the PPD's own default
# e.g. "labels,default", "other,error-policy=abort-job,device=socket://127.0.0.1:9100" or
# "address,model=dymo:0/cups/model/lw450.ppd,media=w79h252".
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

# Writes the PPD of driver $1 to $2, or says why it cannot and fails.
write_ppd() {
  if ! "$server_bin/daemon/cups-driverd" cat "$1" >"$2" 2>/dev/null || ! [ -s "$2" ]; then
    echo "the driver $1 is not installed"
    return 1
  fi
}

# Prints the filters that a job in PDF passes through on a queue with the PPD $1 that are
# missing, if any, and fails then: pdftopdf, then gstoraster to CUPS raster (cupsd prefers it to
# pdftoraster), unless the PPD takes PDF itself, then the PPD's own filters; Ghostscript runs
# under gstoraster, and under foomatic-rip as the PPDs that use it say.
missing_filters() {
  missing=""
  for filter in pdftopdf gstoraster \
    $(sed -n 's/^\*cupsFilter2\{0,1\}: *"\([^"]*\)".*/\1/p' "$1" | awk '{ print $NF }'); do
    [ "$filter" = - ] || [ -x "$server_bin/filter/$filter" ] || missing="$missing $filter"
  done
  command -v gs >/dev/null || missing="$missing gs"
  [ -z "$missing" ] && return 0
  echo "missing filters:$missing (Debian: cups-filters and ghostscript, and the driver's package)"
  return 1
}

usage="usage: $0 --check | --check-model MODEL | [OPTION...] FOLDER QUEUE... | --again FOLDER"
if [ "${1-}" = --check ]; then
  for look in find_cupsd find_server_bin; do
    found=$($look) || { echo "$found"; exit 1; }
  done
  exit 0
fi
if [ "${1-}" = --check-model ] && [ $# -eq 2 ]; then
  for look in find_cupsd find_server_bin; do
    found=$($look) || { echo "$found"; exit 1; }
  done
  server_bin=$found
  ppd=$(mktemp) || exit 1
  write_ppd "$2" "$ppd" && missing_filters "$ppd"
  status=$?
  rm -f "$ppd"
  exit $status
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
for sub in etc/ppd spool/tmp cache state bin/backend bin/daemon bin/filter bin/driver client \
  home; do
  mkdir -p "$folder/$sub" || fail "cannot make $folder/$sub"
done
# cupsd runs backends that are not root's own, and every filter, as the user lp, which must
# reach the spool and the PPDs.
chmod 0755 "$folder"
ln -sf "$server_bin/daemon/cups-exec" "$folder/bin/daemon/cups-exec"
ln -sf "$server_bin/backend/socket" "$folder/bin/backend/socket"
# The system's filters and drivers, and the program that lists and reads the drivers' PPDs
# (for `lpinfo -m`): a queue with a driver prints through the filters the machine has.
for entry in "$server_bin"/filter/* "$server_bin"/driver/*; do
  [ -e "$entry" ] && ln -sf "$entry" "$folder/bin/${entry#"$server_bin"/}"
done
[ -x "$server_bin/daemon/cups-driverd" ] &&
  ln -sf "$server_bin/daemon/cups-driverd" "$folder/bin/daemon/cups-driverd"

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
  model="" media=""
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
      model=*) model=${option#model=} ;;
      media=*) media=${option#media=} ;;
      "") ;;
      *) fail "queue $name: unknown option $option" ;;
    esac
  done
  # cupsd takes the queue's PPD from ServerRoot/ppd; the default page size is set in it as
  # lpadmin -o PageSize=SIZE would set it.
  ppd=$folder/etc/ppd/$name.ppd
  if [ -n "$model" ]; then
    why=$(write_ppd "$model" "$ppd") || fail "queue $name: $why"
    why=$(missing_filters "$ppd") || fail "queue $name: $why"
  elif [ -n "$media" ]; then
    fail "queue $name: media=$media without a model"
  fi
  if [ -n "$media" ]; then
    grep -q "^\*PageSize $media[/:]" "$ppd" || fail "queue $name: $model has no page size $media"
    sed -i "s/^\*Default\(PageSize\|PageRegion\|ImageableArea\|PaperDimension\): .*/*Default\1: $media/" \
      "$ppd" || fail "queue $name: cannot set the page size $media"
  fi
  printf '<%s %s>\nDeviceURI %s\nState %s\nAccepting %s\nShared No\nErrorPolicy %s\n</%s>\n' \
    "$tag" "$name" "$device" "$state" "$accepting" "$policy" "$tag" >>"$folder/etc/printers.conf"
done

run_cupsd
