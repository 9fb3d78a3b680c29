#!/usr/bin/env bash
# Browser tests of the console page: headless Chromium (Debian's package)
# driven by playwright-core from npm, against a scripted shell bridge.
set -euo pipefail
# The program speaks zh-CN in every test that does not choose otherwise,
# whatever the machine's locale.
export TARN_WICK_LANGUAGE=zh-CN
cd "$(dirname "$0")/../../tests/page"
echo "==> npm ci (tests/page)"
npm ci --no-audit --no-fund --loglevel=error
node --test --test-concurrency=1 .
