#!/usr/bin/env bash
# Draws docs/dependencies.svg from the build itself: CMake's --graphviz output of the libraries in
# src/ (programs, tests, benchmarks and outside packages left out), rendered by graphviz's dot.
# Run after changing a target's links: tools/dependency_picture.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build"
# CMake reads the options from the build folder.
cat > "$work/build/CMakeGraphVizOptions.cmake" <<'OPTIONS'
set(GRAPHVIZ_GRAPH_NAME "kzc")
set(GRAPHVIZ_EXECUTABLES OFF)
set(GRAPHVIZ_EXTERNAL_LIBS OFF)
set(GRAPHVIZ_INTERFACE_LIBS OFF)
set(GRAPHVIZ_GENERATE_PER_TARGET OFF)
set(GRAPHVIZ_GENERATE_DEPENDERS OFF)
set(GRAPHVIZ_IGNORE_TARGETS "^kzc_test_support$;^kzc_server_test_support$")
OPTIONS
(cd "$work" && cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    --graphviz="$work/kzc.dot" >/dev/null)
dot -Tsvg "$work/kzc.dot" -o "$root/docs/dependencies.svg"
echo "wrote docs/dependencies.svg"
