#!/usr/bin/env node
// Fails when a test CTest knows in the build has no time limit: one that hangs would hold the run
// until something outside ended it, instead of failing by name.
//   every_test_has_a_time_limit.mjs CTEST BUILD_DIR
import { execFileSync } from "node:child_process";

const [ctest, buildDir] = process.argv.slice(2);
const listing = JSON.parse(
  execFileSync(ctest, ["--test-dir", buildDir, "--show-only=json-v1"], { encoding: "utf8", maxBuffer: 1 << 28 }),
);
const unlimited = listing.tests
  .filter((test) => !(test.properties ?? []).some((p) => p.name === "TIMEOUT" && p.value > 0))
  .map((test) => test.name);
if (unlimited.length > 0) {
  console.error(`tests without a TIMEOUT:\n  ${unlimited.join("\n  ")}`);
  process.exit(1);
}
console.log(`all ${listing.tests.length} tests have a time limit`);
