#!/usr/bin/env bash
# A short run of the libFuzzer targets (10 s each); fuzz/run.sh 60 is the
# longer run.
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzz/run.sh 10
