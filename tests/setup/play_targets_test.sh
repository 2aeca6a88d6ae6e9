#!/usr/bin/env bash
# scripts/play.sh on a fresh build folder, with the build step recorded instead of run: the folder is
# configured for real, and what it holds is then read from ninja's own lists. The play command
# configures and builds zv1 and zv_tool and nothing else: no test program, test tool, fixture (the
# test cartridge), benchmark or fuzz target; then it starts zv1 with the arguments it was given.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin build=$work/build
mkdir -p "$bin" "$build"
real_cmake=$(command -v cmake)
# The build step is written down; configuring runs the real cmake.
cat > "$bin/cmake" <<STUB
#!/bin/bash
if [ "\$1" = "--build" ]; then echo "\$*" >> "$work/build.log"; exit 0; fi
exec "$real_cmake" "\$@"
STUB
# Every package counts as installed here (the package split has its own test).
cat > "$bin/dpkg-query" <<'STUB'
#!/bin/bash
echo "install ok installed"
STUB
# The zv1 that play.sh starts: it only says how it was called.
cat > "$build/zv1" <<STUB
#!/bin/bash
echo "zv1 \$*" > "$work/zv1.log"
STUB
chmod +x "$bin/cmake" "$bin/dpkg-query" "$build/zv1"
fail=0
say() { echo "FAIL $*"; fail=1; }
if ! BUILD_DIR=$build PATH=$bin:$PATH bash "$source_dir/scripts/play.sh" --data "my data" > "$work/out" 2>&1; then
  cat "$work/out"
  say "play.sh did not end well"
  exit 1
fi
# The play build has no tests: it says nothing of their tools.
if grep -E 'Reference programs|ZV_(MIPS|QEMU|XVFB|XDOTOOL|PYTHON)' "$work/out" | head -3 | grep -q .; then
  say "the play build speaks of test tools: $(grep -E 'Reference programs|ZV_(MIPS|QEMU|XVFB|XDOTOOL|PYTHON)' "$work/out" | head -3)"
fi
# Built: the two programs, by name.
build_log=$(cat "$work/build.log")
[ "$build_log" = "--build $build -j $(nproc) --target zv1 zv_tool_program" ] || say "build step: $build_log"
# Configured: the two programs are the only executables, and nothing else is made (no custom
# command: no cartridge, no cross-compiled program, no fuzz seeds).
programs=$(ninja -C "$build" -t targets all | grep -E ': C(XX)?_EXECUTABLE_LINKER' | sed 's/:.*//' | sort | tr '\n' ' ')
[ "$programs" = "zv1 zv_tool " ] || say "executables in the play build: $programs"
custom=$(ninja -C "$build" -t targets all | grep -E ': CUSTOM_COMMAND' | sed 's/:.*//' |
         grep -v -E '(^|/)((edit|rebuild)_cache\.util|frontend/version\.h|generated/ui_font\.cpp|zv_version)$' || true)
[ -z "$custom" ] || say "other things made by the play build: $custom"
# Nothing the plan of the two programs runs comes from the tests.
plan=$(ninja -C "$build" -n zv1 zv_tool)
if grep -E 'tests/|fuzz/|bench/|gtest|mips_run|cartridge' <<<"$plan" | head -3 | grep -q .; then
  say "the plan of zv1 and zv_tool reaches the tests: $(grep -E 'tests/|fuzz/|bench/|gtest|mips_run|cartridge' <<<"$plan" | head -3)"
fi
(cd "$build" && ctest -N 2>/dev/null | grep -q "Total Tests: 0") || say "the play build lists tests"
# And then zv1 with the arguments given.
[ "$(cat "$work/zv1.log" 2>/dev/null)" = "zv1 --data my data" ] || say "zv1 started as: $(cat "$work/zv1.log" 2>/dev/null)"
exit $fail
