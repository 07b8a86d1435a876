#!/usr/bin/env bash
# Builds the standalone program and starts it (on a virtual display when there is no display).
source "$(dirname "$0")/common.sh"
bash "$ROOT/scripts/setup.sh"
configure "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j "$JOBS" --target Rattlewick_Standalone
app="$BUILD_DIR/plugin/Rattlewick_artefacts/Release/Standalone/Rattlewick"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$app" "$@"
else
    echo "no display: starting Rattlewick on a virtual one (xvfb-run)"
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$app" "$@"
fi
