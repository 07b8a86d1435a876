#!/usr/bin/env bash
# Prepares a Debian 12 machine to build and test Rattlewick. Safe to run again:
# packages already present and a JUCE tree already unpacked are left alone.
#
# JUCE 8 is not packaged for Debian 12, so the source package of the next release
# (juce 8.0.6+ds-2, suite trixie) is fetched with apt-get source through a private
# deb-src list that reuses this machine's own Debian mirror. The system's apt
# configuration is not touched.
set -euo pipefail

JUCE_WANT="8.0.6"
JUCE_PKG_VERSION="8.0.6+ds-2"

say() { printf 'setup: %s\n' "$*"; }
die() { printf 'setup: error: %s\n' "$*" >&2; exit 1; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || die "run as root or install sudo"
    SUDO="sudo"
fi

PACKAGES=(
    build-essential g++ cmake pkg-config ccache git dpkg-dev
    libasound2-dev libjack-jackd2-dev
    libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev
    libwebkit2gtk-4.1-dev libgtk-3-dev
    libjpeg-dev libpng-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils imagemagick libxtst-dev
    python3 chromium
    python3-numpy python3-scipy python3-matplotlib fluid-soundfont-gm hydrogen-drumkits
)
# Node.js with npm may come from another apt source; Debian's packages only when none is there.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    say "installing ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
    say "Debian packages already installed"
fi

# --- JUCE ---------------------------------------------------------------------
# The cache folder is worked out where the build looks for it too.
here="$(cd "$(dirname "$0")/.." && pwd)"
CACHE_DIR="$(cmake -P "$here/cmake/CacheFolder.cmake")"
[ -n "$CACHE_DIR" ] || die "cmake/CacheFolder.cmake named no cache folder"
JUCE_DIR="$CACHE_DIR/juce-$JUCE_PKG_VERSION"
if [ -f "$JUCE_DIR/.rwk-ready" ]; then
    say "JUCE $JUCE_PKG_VERSION already unpacked in $JUCE_DIR"
else
    mkdir -p "$CACHE_DIR"
    work="$CACHE_DIR/apt-src"
    rm -rf "$work"
    mkdir -p "$work/lists/partial" "$work/fetch"

    # The Debian archive URI this machine already uses for its own packages.
    uri=""
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        u=$(awk '/^URIs:/ {for (i = 2; i <= NF; i++) print $i}' "$f" | grep -E '/debian/?$' | head -n 1 || true)
        [ -n "$u" ] && { uri="$u"; break; }
    done
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" || $1 == "deb-src" {for (i = 2; i <= NF; i++) if ($i ~ /^(https?|file):/) {print $i; break}}' \
            /etc/apt/sources.list | grep -E '/debian/?$' | head -n 1 || true)
    fi
    [ -n "$uri" ] || die "no Debian archive URI found in /etc/apt/sources.list{,.d}"

    printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s trixie main\n' "$uri" \
        > "$work/sources.list"
    opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=-" -o "APT::Sandbox::User=$(id -un)"
          -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Get::List-Cleanup=0")
    mkdir -p "$work/cache/archives/partial"
    say "fetching the juce source package ($JUCE_PKG_VERSION, trixie)"
    apt-get "${opts[@]}" update -qq || die "could not read the trixie source index"
    (cd "$work/fetch" && apt-get "${opts[@]}" source -qq "juce=$JUCE_PKG_VERSION") \
        || die "apt-get source juce=$JUCE_PKG_VERSION failed"

    src=$(find "$work/fetch" -maxdepth 1 -mindepth 1 -type d -name 'juce-*' | head -n 1)
    [ -n "$src" ] || die "the juce source package did not unpack"
    # apt-get source unpacks with dpkg-source, which applies Debian's patch series
    # (among them the ones that link the system's zlib, libjpeg and libpng).
    [ -s "$src/.pc/applied-patches" ] || die "Debian's patches were not applied to $src"
    got=$(awk '/define JUCE_MAJOR_VERSION/ {a=$3} /define JUCE_MINOR_VERSION/ {b=$3} /define JUCE_BUILDNUMBER/ {c=$3} END {print a"."b"."c}' \
        "$src/modules/juce_core/system/juce_StandardHeader.h" | tr -d "\r \t")
    [ "$got" = "$JUCE_WANT" ] || die "expected JUCE $JUCE_WANT, got $got"
    rm -rf "$JUCE_DIR"
    mv "$src" "$JUCE_DIR"
    touch "$JUCE_DIR/.rwk-ready"
    rm -rf "$work"
    say "JUCE $got unpacked in $JUCE_DIR"
fi

# --- Our patches to JUCE --------------------------------------------------------
# Debian's tree stays as unpacked; the build uses a copy with patches/juce/*.patch
# applied after Debian's own, in a folder named after a hash of the patches, so
# that changed patches make a new copy and unchanged ones are applied only once.
patches=("$here"/patches/juce/*.patch)
if [ -e "${patches[0]}" ]; then
    command -v patch >/dev/null 2>&1 || die "the patch program is missing"
    hash=$(cat "${patches[@]}" | sha256sum | cut -c1-8)
    patched="$CACHE_DIR/juce-$JUCE_PKG_VERSION-rwk-$hash"
    if [ -d "$patched" ]; then
        say "JUCE patches already applied in $patched"
    else
        tmp="$patched.tmp"
        rm -rf "$tmp"
        cp -a "$JUCE_DIR" "$tmp"
        for p in "${patches[@]}"; do
            patch -d "$tmp" -p1 --forward --batch --quiet < "$p" || die "$(basename "$p") does not apply to JUCE $JUCE_PKG_VERSION"
        done
        mv "$tmp" "$patched"
        say "applied ${#patches[@]} patches to JUCE in $patched"
    fi
    JUCE_DIR="$patched"
fi

# --- Node packages for the browser tests ---------------------------------------
if [ -f "$here/tests/web/package.json" ] && [ ! -d "$here/tests/web/node_modules/playwright-core" ]; then
    say "installing the browser-test packages"
    (cd "$here/tests/web" && npm ci --no-audit --no-fund --silent)
fi

printf '%s\n' "$JUCE_DIR" > "$CACHE_DIR/juce-path"
say "ready (JUCE in $JUCE_DIR)"
