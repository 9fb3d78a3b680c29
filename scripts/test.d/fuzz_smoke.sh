#!/usr/bin/env bash
# A short run of the libFuzzer targets (10 s each); fuzz/run.sh 60 is the
# longer run.
set -euo pipefail
# The program speaks zh-CN in every test that does not choose otherwise,
# whatever the machine's locale.
export TARN_WICK_LANGUAGE=zh-CN
cd "$(dirname "$0")/../.."
fuzz/run.sh 10
