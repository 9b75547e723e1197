# Shared by the setup, run and test scripts.

PACKAGES="
build-essential cmake ninja-build pkg-config git clang-format openssl ca-certificates
libgtest-dev libgmock-dev
qt6-base-dev qt6-declarative-dev libgl-dev qt6-qpa-plugins
qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtqml-workerscript imagemagick
qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts fonts-dejavu-core
nlohmann-json3-dev libsystemd-dev libicu-dev libsqlite3-dev sqlite3 libcld2-dev
libhunspell-dev hunspell-en-us hunspell-es
libcurl4-openssl-dev libssl-dev python3 dpkg-dev fakeroot file
libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us pocketsphinx-testdata espeak-ng libespeak-ng-dev sox
libpulse-dev libsoxr-dev pipewire pipewire-pulse wireplumber pulseaudio-utils
libx11-dev libxcb1-dev libxi-dev libxtst-dev xvfb x11-utils x11-xkb-utils xauth openbox python3-gi gir1.2-gtk-3.0 xclip
libatspi2.0-dev at-spi2-core dbus
haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
"
# The applications the e2e tests dictate into (tests/e2e/apps.sh).
PACKAGES="$PACKAGES python3-pyqt6 gir1.2-gtk-4.0 xterm xfce4-terminal konsole chromium firefox-esr libatk-adaptor"
# Window handling in the application-shell test (minimise, close, activate).
PACKAGES="$PACKAGES xdotool wmctrl"
# Wayland sessions: the client library and protocols Nelvo speaks, and the private compositors
# (sway, kwin, mutter) with Xwayland that the wayland tests run, with their tools.
PACKAGES="$PACKAGES libwayland-dev libxkbcommon-dev wayland-protocols plasma-wayland-protocols"
PACKAGES="$PACKAGES sway xwayland wayland-utils wl-clipboard x11-xserver-utils gir1.2-atspi-2.0"
# Terminals as native Wayland clients: one that speaks no AT-SPI (foot, on sway), and the Wayland
# platform for Konsole (on KWin): Qt 5's for Debian 12's Konsole, Qt 6's for Debian 13's.
PACKAGES="$PACKAGES foot qtwayland5 qt6-wayland"
PACKAGES="$PACKAGES kwin-wayland libkf5service-bin mutter gsettings-desktop-schemas"
# The engines' Vulkan backend (headers, loader, shader compiler), and Mesa's Vulkan drivers, whose
# software device (lavapipe) runs that backend in the engines' tests.
PACKAGES="$PACKAGES libvulkan-dev glslc spirv-headers mesa-vulkan-drivers patch"
# Keyboards through evdev and typing through uinput, and the virtual machine that tests them on a
# real kernel.
PACKAGES="$PACKAGES libevdev-dev libudev-dev qemu-system-x86 linux-image-amd64 busybox-static seatd udev cpio kmod"

# The fuzz targets of everything Nelvo reads from disk (tests/fuzz): clang with libFuzzer, the
# runtime of the distribution's default clang (14 on Debian 12, 19 on Debian 13).
PACKAGES="$PACKAGES clang libclang-rt-dev"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
    missing=""
    for p in $PACKAGES; do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
        case "$status" in
            *"install ok installed"*) ;;
            *) missing="$missing $p" ;;
        esac
    done
    echo "$missing"
}

install_packages() {
    if ! command -v npm >/dev/null 2>&1; then PACKAGES="$PACKAGES npm"; fi
    missing=$(missing_packages)
    [ -z "$missing" ] && return 0
    echo "setup: installing$missing"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get -o DPkg::Lock::Timeout=900 update -q
    # shellcheck disable=SC2086
    as_root apt-get install -o DPkg::Lock::Timeout=900 -y -q --no-install-recommends $missing </dev/null
}

build_dir_for() {
    case "${1:-}" in
        --asan) echo build-asan ;;
        --tsan) echo build-tsan ;;
        *) echo build ;;
    esac
}

configure_and_build() {
    dir=$(build_dir_for "${1:-}")
    extra=""
    case "${1:-}" in
        --asan) extra="-DNELVO_SANITIZE=ON" ;;
        --tsan) extra="-DNELVO_TSAN=ON" ;;
        "") ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    engines=$(scripts/engines)
    # shellcheck disable=SC2086
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNELVO_WERROR=ON \
        -DNELVO_ENGINES_PREFIX="$engines" $extra
    cmake --build "$dir" -j "$(nproc)"
}

# The libFuzzer targets, built with clang into build-fuzz/ (the label `fuzz`); nothing else is
# built there.
configure_and_build_fuzz() {
    engines=$(scripts/engines)
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DNELVO_FUZZ=ON -DNELVO_BUILD_TESTS=OFF -DNELVO_BUILD_BENCH=OFF \
        -DNELVO_ENGINES_PREFIX="$engines"
    cmake --build build-fuzz --target nelvo_fuzzers -j "$(nproc)"
}
