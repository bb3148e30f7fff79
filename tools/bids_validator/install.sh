#!/usr/bin/env bash
# Installs the BIDS validator pinned by package-lock.json into DEST (a folder of the build tree),
# so that the record tool's tests can check exported datasets with the community's own checker.
# Usage: install.sh DEST STAMP
# Without npm, or when the registry cannot be reached, it says why and leaves no stamp: the build
# goes on and the dataset test skips with the reason.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=$1
stamp=$2
say() { printf 'bids-validator: %s\n' "$*" >&2; }

if ! command -v npm >/dev/null 2>&1; then
    say "npm is not installed (Debian packages nodejs and npm); the BIDS dataset test will skip"
    rm -f "$stamp"
    exit 0
fi
mkdir -p "$dest"
cp "$here/package.json" "$here/package-lock.json" "$dest/"
# The validator needs none of its packages' install scripts.
if ! (cd "$dest" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >npm-ci.log 2>&1); then
    say "npm ci failed (see $dest/npm-ci.log); the BIDS dataset test will skip"
    rm -f "$stamp"
    exit 0
fi
if [ ! -x "$dest/node_modules/.bin/bids-validator" ]; then
    say "npm ci gave no node_modules/.bin/bids-validator; the BIDS dataset test will skip"
    rm -f "$stamp"
    exit 0
fi
touch "$stamp"
