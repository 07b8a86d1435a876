# Shared by the build, run and test scripts.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${RWK_BUILD_DIR:-$ROOT/build}"
JOBS="${RWK_JOBS:-$(nproc)}"
export CMAKE_BUILD_PARALLEL_LEVEL="$JOBS"
# Paths under the clone are hashed relative to it, so a fresh clone reuses the compiler cache.
export CCACHE_BASEDIR="$ROOT"

# configure <build dir> [cmake args...]
configure() {
    local dir="$1"; shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release "$@"
    else
        cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
    fi
}
