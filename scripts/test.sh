#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage is announced with the time since the start, so a run's log shows where its time goes
# (CI must stay within its limit on a two-core machine as the suites grow).
stage() { printf '== [%d:%02d] %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$1"; }
trap 'stage "done (status $?)"' EXIT
stage "set-up"
scripts/setup.sh
stage "build"
# Warnings are errors in the project's own targets here, so that CI fails on them.
scripts/build.sh -DVELMORA_WERROR=ON

stage "page unit tests"
npx vitest run

stage "page formatting and lint (Prettier, ESLint with the rules of hooks)"
npm run --silent format:check
npm run --silent lint

stage "native formatting (clang-format 14, .clang-format at the root)"
find native bench \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -not -path 'native/third_party/*' -print0 |
  xargs -0 clang-format-14 --dry-run --Werror

stage "native results nobody reads (clang, which also sees discards of virtual calls)"
scripts/check-discards.mjs build

stage "native groups: no source includes a header of a group its target does not link"
scripts/check-groups.mjs --self-test build
scripts/check-groups.mjs build

stage "native tests"
# Desktop tests get a private X display (Xvfb, openbox) and D-Bus session.
scripts/with-display.sh ctest --test-dir build --output-on-failure -j"$(nproc)"

stage "end-to-end suites, side by side, each on a display and loopback of its own"
# One line a suite: its files (run together, in that order), a bar, what it covers. A new file is
# one line:   "e2e/NAME.test.mjs | what it covers"
# The longest come first, so that the last to start is a short one.
e2e_suites=(
  "e2e/tray.test.mjs | the tray's show and settings items and the provider-setup notice"
  "e2e/resilience.test.mjs | bad input, secrets kept out of child processes, analytics on loopback"
  "e2e/startup.test.mjs | start-up, window, tray and launch at login"
  "e2e/large_text.test.mjs | a 5 MiB selection from Mousepad and a large answer, whole and cancellable"
  "e2e/road.test.mjs | the road of one request and its faults"
  "e2e/settings.test.mjs | the settings screen in the real window"
  "e2e/login.test.mjs | a start finds the passphrase that keys its database (Secret Service, file)"
  "e2e/wayland.test.mjs | a Wayland session runs Velmora on its X display"
  "e2e/capture.test.mjs | selection capture and paste-back on a private display"
  "e2e/insert.test.mjs | Insert into each family of programs, against the user's own paste"
  "e2e/mainscreen.test.mjs | the main screen in the real window"
  "e2e/store.test.mjs | the encrypted file: converted from plaintext, opened only with the passphrase"
  "e2e/shortcut.test.mjs | a show-app binding recorded in the window, followed system-wide"
)
e2e/run-suites.sh "${e2e_suites[@]}"

stage "native unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S native -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_SHELL=OFF -DVELMORA_WERROR=ON
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" -L unit

stage "fuzzing the readers of outside input (libFuzzer, ${VELMORA_FUZZ_SECONDS:-45} s each)"
scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-45}"

stage "concurrency suites under ThreadSanitizer"
# Only the suites whose exchanges, cancels and answers cross threads, to keep the run short.
cmake -S native -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE_THREAD=ON -DVELMORA_BUILD_SHELL=OFF -DVELMORA_WERROR=ON
cmake --build build-tsan --target support_test ai_test commands_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" \
  -R '^(HttpExchange|CallAiTest|NetworkCommandsTest|HttpLoopEnd|AnalyticsTest|CommandTest)\.'
