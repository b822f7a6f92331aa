# Test services on 127.0.0.1, private ports and configs under $W; sourced by test.sh.
# Each start_* function appends its process id to SERVICE_PIDS; stop_services stops them by id.
SERVICE_PIDS=()

free_port() {
  /usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'
}

wait_port() { # port seconds
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "service on port $1 did not start" >&2
  return 1
}

# A Firebird server of our own; sets PTR_TEST_FB_SERVER (a "host/port:folder" prefix) and
# PTR_TEST_FB_PASSWORD for SYSDBA.
start_firebird() {
  local FBL=/usr/lib/x86_64-linux-gnu/firebird/3.0 f
  FB_PORT=$(free_port)
  PTR_TEST_FB_PASSWORD=$(openssl rand -hex 8)
  mkdir -p "$W/fb/root" "$W/fb/lock" "$W/fb/data"
  for f in plugins intl UDF lib firebird.msg plugins.conf; do ln -s "$FBL/$f" "$W/fb/root/$f"; done
  printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %s\n' \
    "$FB_PORT" "$W/fb/security3.fdb" > "$W/fb/root/firebird.conf"
  printf 'security.db = %s\n{\n  RemoteAccess = false\n}\n' "$W/fb/security3.fdb" > "$W/fb/root/databases.conf"
  if [ -r /var/lib/firebird/3.0/system/security3.fdb ]; then
    cp /var/lib/firebird/3.0/system/security3.fdb "$W/fb/security3.fdb"
  else
    # A normal user cannot read the packaged one; the Srp plugin builds its tables in an empty database.
    printf "CREATE DATABASE '%s';\n" "$W/fb/security3.fdb" |
      FIREBIRD="$W/fb/root" FIREBIRD_LOCK="$W/fb/lock" isql-fb -q -user SYSDBA >/dev/null
  fi
  printf "CREATE OR ALTER USER SYSDBA PASSWORD '%s' USING PLUGIN Srp;\nCOMMIT;\n" "$PTR_TEST_FB_PASSWORD" |
    FIREBIRD="$W/fb/root" FIREBIRD_LOCK="$W/fb/lock" isql-fb -q -user SYSDBA "$W/fb/security3.fdb"
  FIREBIRD="$W/fb/root" FIREBIRD_LOCK="$W/fb/lock" /usr/sbin/firebird >"$W/fb/server.out" 2>&1 &
  SERVICE_PIDS+=($!)
  wait_port "$FB_PORT" 20
  export PTR_TEST_FB_SERVER="localhost/$FB_PORT:$W/fb/data"
  export PTR_TEST_FB_PASSWORD
}

stop_services() {
  local p
  for p in "${SERVICE_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${SERVICE_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  SERVICE_PIDS=()
}
