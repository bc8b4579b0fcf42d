#!/usr/bin/env bash
# The POS against the local sandbox account server, from a fresh Debian 12 machine: installs what
# is missing, builds the sandbox and the POS, starts the sandbox with its demo cafe-restaurant,
# opens the POS window with its own demo preferences (receipts go to the ESC/POS emulator
# printer) and stops the sandbox again when the window is closed.
#
#   bash scripts/demo.sh                  # needs a desktop session (X11 or Wayland)
#   xvfb-run -a bash scripts/demo.sh      # or a virtual display
#
# TARVO_DEMO_PORT chooses the sandbox port (default 8787; a free one when it is taken).
# TARVO_DEMO_EXTRA_PRODUCTS adds that many generated products to the demo catalogue (default 0),
# to see the counter with a large shop's catalogue.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --parallel "$(nproc)" --target sandbox TarvoPOSRestaurante

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "demo: built, but there is no display: run it in a desktop session," \
        "or as: xvfb-run -a bash scripts/demo.sh" >&2
    exit 1
fi

demo_dir=build/demo
mkdir -p "$demo_dir"
sandbox_log=$demo_dir/sandbox.log
preferences=$demo_dir/preferences.sqlite3
demo_email=demo@tarvopos.cl
demo_password=tarvo1234

# A fresh preferences file on every run, so the login screen comes first, with the printer
# already set to the ESC/POS emulator. The table is the one the app's preferences store keeps.
rm -f "$preferences" "$preferences-wal" "$preferences-shm"
(
    umask 077
    sqlite3 "$preferences" <<'SQL'
CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
INSERT INTO preferences (key, value)
    VALUES ('tarvopos_restaurante_windows_printer_name', 'emulator:escpos-80mm');
SQL
)

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=${TARVO_DEMO_PORT:-8787}
if port_taken "$port" || port_taken "$((port + 1))"; then port=0; fi

sandbox_pid=
stop_sandbox() {
    if [[ -n "$sandbox_pid" ]] && kill -0 "$sandbox_pid" 2>/dev/null; then
        kill -TERM "$sandbox_pid" 2>/dev/null || true
        wait "$sandbox_pid" 2>/dev/null || true
        echo "demo: sandbox stopped."
    fi
}
trap stop_sandbox EXIT
trap 'exit 130' INT TERM

SANDBOX_DEMO_EMAIL=$demo_email SANDBOX_DEMO_PASSWORD=$demo_password \
    build/sandbox/sandbox --db "$demo_dir/sandbox.sqlite" --reset --port "$port" \
    --extra-products "${TARVO_DEMO_EXTRA_PRODUCTS:-0}" >"$sandbox_log" 2>&1 &
sandbox_pid=$!

# The sandbox prints its address once it listens.
url=
for _ in $(seq 1 150); do
    url=$(sed -n 's/^TarvoPOS sandbox listening on //p' "$sandbox_log")
    [[ -n "$url" ]] && break
    if ! kill -0 "$sandbox_pid" 2>/dev/null; then break; fi
    sleep 0.1
done
if [[ -z "$url" ]]; then
    echo "demo: the sandbox did not start:" >&2
    cat "$sandbox_log" >&2
    exit 1
fi

cat <<TEXT

  TarvoPOS demo: type these at the login screen
    URL del servidor     $url
    Correo electronico   $demo_email
    Contrasena           $demo_password

  Receipts print to the ESC/POS emulator printer (emulator:escpos-80mm).
  Sandbox log: $sandbox_log. Close the window to end the demo.

TEXT

status=0
build/host/TarvoPOSRestaurante --preferences "$preferences" || status=$?
exit "$status"
