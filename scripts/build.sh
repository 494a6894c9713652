#!/usr/bin/env bash
# Configures and builds everything into build/ (programs in build/bin/).
# scripts/test.sh builds once and then sets HALVO_TREE_BUILT=1, so that suites
# running side by side do not run make in the same tree at once.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ ${HALVO_TREE_BUILT:-} == 1 ]] && exit 0
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
