#!/usr/bin/env bash
# Builds everything: the VST3 bundle, the standalone program, the tests and the benchmarks.
source "$(dirname "$0")/common.sh"
bash "$ROOT/scripts/setup.sh"
configure "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j "$JOBS"
echo "VST3:       $BUILD_DIR/plugin/Rattlewick_artefacts/Release/VST3/Rattlewick.vst3"
echo "Standalone: $BUILD_DIR/plugin/Rattlewick_artefacts/Release/Standalone/Rattlewick"
