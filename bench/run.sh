#!/usr/bin/env bash
# Prints every benchmark's figures; each area has its own script here.
set -euo pipefail
cd "$(dirname "$0")"
bash cpu.sh
