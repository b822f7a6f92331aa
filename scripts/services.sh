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

# A self-signed certificate for localhost and 127.0.0.1, shared by the mail services; the tests
# trust it through PTR_TEST_CA_FILE, never by switching verification off.
make_test_cert() {
  [ -f "$W/tls/cert.pem" ] && return 0
  mkdir -p "$W/tls"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$W/tls/key.pem" -out "$W/tls/cert.pem" -days 2 \
    -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null
  chmod 644 "$W/tls/cert.pem" "$W/tls/key.pem"
  export PTR_TEST_CA_FILE="$W/tls/cert.pem"
}

# Dovecot POP3 on 127.0.0.1: plain with STLS and implicit TLS (POP3S). Any user name logs in with
# PTR_TEST_POP3_PASSWORD (so each test suite takes a mailbox of its own); the mailbox of user U is
# the mbox file $PTR_TEST_MAIL_DIR/U/mbox, owned by PTR_TEST_MAIL_UID:PTR_TEST_MAIL_GID.
start_dovecot() {
  local D="$W/dovecot" uid gid extra=""
  make_test_cert
  POP3_PORT=$(free_port)
  POP3S_PORT=$(free_port)
  PTR_TEST_POP3_PASSWORD=$(openssl rand -hex 8)
  mkdir -p "$D/run" "$D/state" "$D/home"
  if [ "$(id -u)" -eq 0 ]; then
    uid=mail gid=mail
  else
    # A normal user's Dovecot runs every process as that user, without chroot.
    uid=$(id -u) gid=$(id -g)
    extra="default_login_user = $(id -un)
default_internal_user = $(id -un)
default_internal_group = $(id -gn)
service anvil {
  chroot =
}
service pop3-login {
  chroot =
}"
  fi
  cat >"$D/dovecot.conf" <<EOC
base_dir = $D/run
state_dir = $D/state
instance_name = ptr-test-dovecot
log_path = $D/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <$W/tls/cert.pem
ssl_key = <$W/tls/key.pem
ssl_dh = </usr/share/dovecot/dh.pem
disable_plaintext_auth = no
auth_mechanisms = plain login apop
first_valid_uid = 1
mail_location = mbox:~/mail:INBOX=~/mbox:INDEX=MEMORY
passdb {
  driver = static
  args = password=$PTR_TEST_POP3_PASSWORD
}
userdb {
  driver = static
  args = uid=$uid gid=$gid home=$D/home/%n
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $POP3_PORT
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $POP3S_PORT
    ssl = yes
  }
}
$extra
EOC
  chmod 755 "$D" "$D/home"
  chown "$uid:$gid" "$D/home"
  /usr/sbin/dovecot -F -c "$D/dovecot.conf" >"$D/server.out" 2>&1 &
  SERVICE_PIDS+=($!)
  wait_port "$POP3_PORT" 20 && wait_port "$POP3S_PORT" 20 || { cat "$D/server.out" "$D/dovecot.log" >&2; return 1; }
  export PTR_TEST_POP3_PORT=$POP3_PORT PTR_TEST_POP3S_PORT=$POP3S_PORT PTR_TEST_POP3_PASSWORD
  export PTR_TEST_MAIL_DIR="$D/home" PTR_TEST_MAIL_UID=$(id -u "$uid") PTR_TEST_MAIL_GID=$(getent group "$gid" | cut -d: -f3)
  [ -n "$PTR_TEST_MAIL_GID" ] || PTR_TEST_MAIL_GID=$gid
}

# Two SMTP sinks on 127.0.0.1 that keep every message in one Maildir: one plain with STARTTLS
# (PTR_TEST_SMTP_PORT), one with implicit TLS (PTR_TEST_SMTPS_PORT).
start_smtp() {
  make_test_cert
  SMTP_PORT=$(free_port)
  SMTPS_PORT=$(free_port)
  mkdir -p "$W/smtp"
  /usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$SMTP_PORT" --tlscert "$W/tls/cert.pem" \
    --tlskey "$W/tls/key.pem" --no-requiretls -c aiosmtpd.handlers.Mailbox "$W/smtp/maildir" \
    >"$W/smtp/plain.out" 2>&1 &
  SERVICE_PIDS+=($!)
  /usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$SMTPS_PORT" --smtpscert "$W/tls/cert.pem" \
    --smtpskey "$W/tls/key.pem" -c aiosmtpd.handlers.Mailbox "$W/smtp/maildir" \
    >"$W/smtp/implicit.out" 2>&1 &
  SERVICE_PIDS+=($!)
  wait_port "$SMTP_PORT" 20 && wait_port "$SMTPS_PORT" 20 || return 1
  export PTR_TEST_SMTP_PORT=$SMTP_PORT PTR_TEST_SMTPS_PORT=$SMTPS_PORT PTR_TEST_SMTP_MAILDIR="$W/smtp/maildir"
}

stop_services() {
  local p
  for p in "${SERVICE_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${SERVICE_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  SERVICE_PIDS=()
}
