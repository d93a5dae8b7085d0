#!/usr/bin/env bash
# Signs a release of the Windows program with osslsigncode (Authenticode, SHA-256). The built
# executable stays unsigned; this makes signed copies:
#
#   <out dir>/tavrolinde-desktop.exe        the program, signed
#   <out dir>/tavrolinde-desktop-setup.exe  an installer made from that signed program, with a
#                                           signed uninstaller, itself signed
#
# usage: scripts/sign-windows-release.sh [<build dir> [<out dir>]]
#        (defaults: build/windows and <build dir>/release; build the windows preset first)
#
# Environment:
#   TAVROLINDE_SIGN_CERT           certificate chain, PEM (required)
#   TAVROLINDE_SIGN_KEY            its private key, PEM (required)
#   TAVROLINDE_SIGN_KEY_PASSWORD   the key's password, when it has one
#   TAVROLINDE_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping server, when wanted
#
# makensis calls this script as "sign-in-place <file>" to sign the uninstaller it writes.
set -euo pipefail

sign() {  # <in> <out> <description>
  local args=(sign -h sha256 -certs "$TAVROLINDE_SIGN_CERT" -key "$TAVROLINDE_SIGN_KEY" -n "$3")
  local password_file=""
  if [ -n "${TAVROLINDE_SIGN_KEY_PASSWORD:-}" ]; then
    # Through a private file, never on a command line that others can read.
    password_file=$(mktemp)
    chmod 600 "$password_file"
    printf '%s' "$TAVROLINDE_SIGN_KEY_PASSWORD" > "$password_file"
    args+=(-readpass "$password_file")
  fi
  if [ -n "${TAVROLINDE_SIGN_TIMESTAMP_URL:-}" ]; then
    args+=(-ts "$TAVROLINDE_SIGN_TIMESTAMP_URL")
  fi
  local status=0
  osslsigncode "${args[@]}" -in "$1" -out "$2" > /dev/null || status=$?
  [ -z "$password_file" ] || rm -f "$password_file"
  if [ "$status" -ne 0 ]; then
    echo "sign-windows-release: signing $1 failed" >&2
    exit 1
  fi
}

for variable in TAVROLINDE_SIGN_CERT TAVROLINDE_SIGN_KEY; do
  if [ -z "${!variable:-}" ] || [ ! -r "${!variable}" ]; then
    echo "sign-windows-release: set $variable to a readable PEM file" >&2
    exit 2
  fi
  # Absolute, so the call back from makensis finds them too.
  export "$variable=$(realpath "${!variable}")"
done

if [ "${1:-}" = "sign-in-place" ]; then
  file=$2
  sign "$file" "$file.signed" "Tavrolinde uninstaller"
  mv -f "$file.signed" "$file"
  exit 0
fi

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build/windows}" && pwd)
out_dir=${2:-$build_dir/release}
config=$build_dir/installer/config.nsh
if [ ! -f "$build_dir/tavrolinde-desktop.exe" ] || [ ! -f "$config" ]; then
  echo "sign-windows-release: no Windows build in $build_dir (cmake --preset windows && cmake --build --preset windows)" >&2
  exit 2
fi
product=$(sed -n 's/^!define PRODUCT_NAME "\(.*\)"$/\1/p' "$config")
exe_name=$(sed -n 's/^!define EXE_NAME "\(.*\)"$/\1/p' "$config")
mkdir -p "$out_dir"

sign "$build_dir/$exe_name.exe" "$out_dir/$exe_name.exe" "$product"
makensis -NOCD -V2 -INPUTCHARSET UTF8 "-DCONFIG=$config" "-DPROGRAM=$out_dir/$exe_name.exe" \
  "-DOUTFILE=$out_dir/$exe_name-setup.unsigned.exe" "-DSIGN_SCRIPT=$source_dir/scripts/sign-windows-release.sh" \
  "$source_dir/installer/tavrolinde-desktop.nsi" > /dev/null
sign "$out_dir/$exe_name-setup.unsigned.exe" "$out_dir/$exe_name-setup.exe" "$product Setup"
rm -f "$out_dir/$exe_name-setup.unsigned.exe"
echo "$out_dir/$exe_name.exe"
echo "$out_dir/$exe_name-setup.exe"
