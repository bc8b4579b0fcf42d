#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent and quiet when everything is
# already there: apt-get update runs only when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format
    qt6-base-dev qt6-svg-dev qt6-multimedia-dev qcoro-qt6-dev
    # the camera scanner: Qt Multimedia reads the camera through these GStreamer elements
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    libzxing-dev nlohmann-json3-dev libsqlite3-dev sqlite3
    libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libcups2-dev cups-daemon cups-client
    # the session token in the desktop's Secret Service (qtkeychain reaches it through libsecret);
    # the keychain test starts a private session bus with GNOME Keyring on it
    qtkeychain-qt6-dev libsecret-1-0 dbus-daemon dbus-bin gnome-keyring
    g++-mingw-w64-x86-64
    fonts-liberation2 fonts-roboto-unhinted
    xvfb xauth tzdata
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
