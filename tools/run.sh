#!/usr/bin/env bash
# Starts the app on its embedded defaults. Filled in as the app grows.
echo "[kzc] the app is not assembled yet; ./kzc test runs what exists." >&2
