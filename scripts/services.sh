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

# What the mail services share: a self-signed certificate for localhost and 127.0.0.1 (the
# tests trust it through PTR_TEST_CA_FILE, never by switching verification off) and the one
# password every test user logs in with (PTR_TEST_MAIL_PASSWORD).
mail_test_common() {
  [ -f "$W/tls/cert.pem" ] && return 0
  mkdir -p "$W/tls"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$W/tls/key.pem" -out "$W/tls/cert.pem" -days 2 \
    -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null
  chmod 644 "$W/tls/cert.pem" "$W/tls/key.pem"
  PTR_TEST_MAIL_PASSWORD=$(openssl rand -hex 8)
  export PTR_TEST_CA_FILE="$W/tls/cert.pem" PTR_TEST_MAIL_PASSWORD
}

# Dovecot POP3 on 127.0.0.1: plain with STLS (PTR_TEST_POP3_PORT) and implicit TLS
# (PTR_TEST_POP3S_PORT). Any user name logs in with PTR_TEST_MAIL_PASSWORD, so each test suite
# takes a mailbox of its own: the mbox file $PTR_TEST_MAIL_DIR/<user>/mbox, which must belong to
# PTR_TEST_MAIL_UID:PTR_TEST_MAIL_GID.
start_dovecot() {
  local D="$W/dovecot" uid gid extra="" anvil=""
  mail_test_common
  POP3_PORT=$(free_port)
  POP3S_PORT=$(free_port)
  mkdir -p "$D/run" "$D/state" "$D/home"
  if [ "$(id -u)" -eq 0 ]; then
    uid=mail gid=mail
  else
    # A normal user's Dovecot runs every process as that user, without chroot.
    uid=$(id -u) gid=$(id -g)
    anvil="  chroot ="
    extra="default_login_user = $(id -un)
default_internal_user = $(id -un)
default_internal_group = $(id -gn)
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
auth_failure_delay = 0
first_valid_uid = 1
mail_location = mbox:~/mail:INBOX=~/mbox:INDEX=MEMORY
passdb {
  driver = static
  args = password=$PTR_TEST_MAIL_PASSWORD
}
userdb {
  driver = static
  args = uid=$uid gid=$gid home=$D/home/%n
}
# No growing delay after a failed login: the tests log in wrongly on purpose.
service anvil {
$anvil
  unix_listener anvil-auth-penalty {
    mode = 0
  }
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
  export PTR_TEST_POP3_PORT=$POP3_PORT PTR_TEST_POP3S_PORT=$POP3S_PORT PTR_TEST_MAIL_DIR="$D/home"
  PTR_TEST_MAIL_UID=$(id -u "$uid")
  PTR_TEST_MAIL_GID=$(getent group "$gid" | cut -d: -f3)
  export PTR_TEST_MAIL_UID PTR_TEST_MAIL_GID
}

# Two SMTP sinks on 127.0.0.1 that keep every message in the Maildir PTR_TEST_SMTP_MAILDIR: one
# plain with STARTTLS (PTR_TEST_SMTP_PORT), one with implicit TLS (PTR_TEST_SMTPS_PORT). Both offer
# AUTH (after TLS) and take any user name with PTR_TEST_MAIL_PASSWORD; sending without AUTH works too.
start_smtp() {
  mail_test_common
  SMTP_PORT=$(free_port)
  SMTPS_PORT=$(free_port)
  # Both sinks share the Maildir; made here, or the two may race to create it and one dies.
  mkdir -p "$W/smtp/maildir/new" "$W/smtp/maildir/cur" "$W/smtp/maildir/tmp"
  cat >"$W/smtp/sink.py" <<'EOP'
import asyncio, ssl, sys
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

port, mode, cert, key, maildir, password = sys.argv[1:7]
tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
tls.load_cert_chain(cert, key)
handler = Mailbox(maildir)

def check(server, session, envelope, mechanism, data):
    return AuthResult(success=isinstance(data, LoginPassword) and data.password == password.encode())

def session():
    if mode == "implicit":
        return SMTP(handler, authenticator=check, auth_require_tls=False)
    return SMTP(handler, tls_context=tls, require_starttls=False, authenticator=check)

loop = asyncio.new_event_loop()
loop.run_until_complete(loop.create_server(session, "127.0.0.1", int(port),
                                           ssl=tls if mode == "implicit" else None))
loop.run_forever()
EOP
  /usr/bin/python3 "$W/smtp/sink.py" "$SMTP_PORT" starttls "$W/tls/cert.pem" "$W/tls/key.pem" \
    "$W/smtp/maildir" "$PTR_TEST_MAIL_PASSWORD" >"$W/smtp/plain.out" 2>&1 &
  SERVICE_PIDS+=($!)
  /usr/bin/python3 "$W/smtp/sink.py" "$SMTPS_PORT" implicit "$W/tls/cert.pem" "$W/tls/key.pem" \
    "$W/smtp/maildir" "$PTR_TEST_MAIL_PASSWORD" >"$W/smtp/implicit.out" 2>&1 &
  SERVICE_PIDS+=($!)
  wait_port "$SMTP_PORT" 20 && wait_port "$SMTPS_PORT" 20 || { cat "$W"/smtp/*.out >&2; return 1; }
  export PTR_TEST_SMTP_PORT=$SMTP_PORT PTR_TEST_SMTPS_PORT=$SMTPS_PORT PTR_TEST_SMTP_MAILDIR="$W/smtp/maildir"
}

stop_services() {
  local p i
  for p in "${SERVICE_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  # A server that ignores SIGTERM (the Firebird server did, now and then) must not hold the run:
  # after 20 s it is killed.
  for ((i = 0; i < 200; i++)); do
    for p in "${SERVICE_PIDS[@]}"; do kill -0 "$p" 2>/dev/null && break; p=""; done
    [ -z "${p:-}" ] && break
    sleep 0.1
  done
  for p in "${SERVICE_PIDS[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  for p in "${SERVICE_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  SERVICE_PIDS=()
}
