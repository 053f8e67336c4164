#!/usr/bin/env bash
# Installs the Debian packages Sealbatch needs to build, test and run.
# Only missing packages are installed; running it again changes nothing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config clang-format clang-tidy
    clang libclang-rt-14-dev
    libqpdf-dev qpdf
    nettle-dev
    libgpgme-dev gnupg gpg-agent
    libtinyxml-dev
    gettext locales wx3.2-i18n
    libcli11-dev
    nlohmann-json3-dev
    libgtest-dev libgmock-dev
    libbenchmark-dev
    libmimalloc-dev
    libwxgtk3.2-dev libgtk-3-dev libx11-dev xvfb xauth x11-utils imagemagick xdotool
    dbus at-spi2-core python3-pyatspi
    poppler-utils mupdf-tools libxml2-utils
    dpkg-dev file lintian man-db groff-base
    zsh fish
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

# The window tests run the window under a real German locale (its numbers and dates too).
german_locale=de_DE.UTF-8
locale_missing=false
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
    locale_missing=true
fi

if [ ${#missing[@]} -eq 0 ] && [ "$locale_missing" = false ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo_cmd=()
elif command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
else
    echo "install-deps: need root or sudo to install: ${missing[*]} ${german_locale}" >&2
    exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "$locale_missing" = true ]; then
    echo "Generating the locale ${german_locale}"
    "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 "$german_locale"
fi
