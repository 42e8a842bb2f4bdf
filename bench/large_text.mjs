// Large-text benchmark of the real build/velmora (run on a display: scripts/with-display.sh node
// bench/large_text.mjs):
// - capture-large: 5 MiB of prose opened in Mousepad and selected there (select all), from the
//   press of the show-app shortcut (Super+K through XTest) to the text shown in the input pane;
// - answer-large: a 20 MiB answer of a loopback provider (chat-completions format), from the
//   provider's last byte to the answer shown in the response pane.
// "Shown" is the first task after the frame that paints the text, which WebKit lays out whole
// before that frame. Each figure stands beside its floor, measured in the same rounds, each floor
// step right before Velmora's: for the capture, a raw read of the same selection by
// build-bench/bench/press_floor (press to text in hand: INCR pieces and the capture's 10 ms wait)
// plus one bare textarea showing that text (build-bench/bench/floor_window serving
// bench/floor/textarea: from setting its value to the frame that shows it); for the answer, that
// bare textarea showing the answer. Goal for both: p50 at most 1.5 x the floor. The machine's
// other work moves every figure, floors alike; only the ratio within a run counts.
import { once } from "node:events";
import { createServer } from "node:http";
import { access } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchVelmora } from "../e2e/lib/app.mjs";
import { mousepadWithSelection } from "../e2e/lib/mousepad.mjs";
import { invoke } from "../e2e/lib/page.mjs";
import { prose } from "../e2e/lib/prose.mjs";
import { launchRoad, providerSettings } from "../e2e/lib/velmora.mjs";
import { waitFor } from "../e2e/lib/wait.mjs";
import { press, startLineChild, stop } from "./lib/children.mjs";
import { percentile, report } from "./lib/figures.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const rounds = Number(process.env.VELMORA_BENCH_LARGE_ROUNDS ?? 3);
const MiB = 1024 * 1024;
const captureText = prose(5 * MiB, 5);
const answerText = prose(20 * MiB, 20);
const presserBinary = path.join(root, "build/tests/x11_key_presser");
const floorPressBinary = path.join(root, "build-bench/bench/press_floor");
const floorWindowBinary = path.join(root, "build-bench/bench/floor_window");
const floorKey = "j";
// Showing 20 MiB takes this engine tens of seconds on a busy machine.
const showTimeout = 300_000;

// The floor's raw read: press to the selection in hand, with its size checked.
async function floorRead(floor, presser) {
  const answers = floor.lines.length;
  const pressedAt = await press(presser, `super+${floorKey}`);
  const line = await waitFor(() => floor.lines[answers], { what: "the floor's read", timeout: 60_000, interval: 5 });
  const [word, time, bytes] = line.split(" ");
  const expected = Buffer.byteLength(captureText);
  if (word !== "captured" || Number(bytes) !== expected) throw new Error(`the floor read ${line}, not ${expected} bytes`);
  return Number(time) - pressedAt;
}

// The bare textarea showing one of the texts (kept in its page): value set to the frame after.
async function floorShow(browser, name) {
  return browser.executeAsync(
    (name, done) => {
      const area = document.querySelector("textarea");
      const started = performance.now();
      area.value = window.__benchTexts[name];
      requestAnimationFrame(() =>
        setTimeout(() => {
          const shown = performance.now() - started;
          area.value = "";
          requestAnimationFrame(() => setTimeout(() => done(shown), 0));
        }, 0),
      );
    },
    name,
  );
}

// Records, in Velmora's page, when a text of `length` UTF-16 units is shown: in the input pane
// after a "selected-text" event, or in the response pane. Gives the time (ms since the epoch)
// and when the event reached the page, if it was one.
function watchShown(browser, where, length) {
  return browser.executeAsync(
    (where, length, timeout, done) => {
      const timer = setTimeout(() => done(null), timeout);
      const finish = (reachedAt) =>
        requestAnimationFrame(() =>
          setTimeout(() => {
            clearTimeout(timer);
            done({ shownAt: Date.now(), reachedAt });
          }, 0),
        );
      if (where === "input") {
        const bridge = window.__velmora;
        const event = bridge.event;
        bridge.event = (name, payload) => {
          if (name !== "selected-text") return event(name, payload);
          bridge.event = event;
          const reachedAt = Date.now();
          event(name, payload);
          const poll = () => (document.querySelector("textarea")?.value.length === length ? finish(reachedAt) : requestAnimationFrame(poll));
          poll();
        };
        return;
      }
      const pane = document.querySelector('[data-testid="response-pane"]');
      const observer = new MutationObserver(() => {
        if (pane.textContent.length < length) return;
        observer.disconnect();
        finish(undefined);
      });
      observer.observe(pane, { childList: true, subtree: true, characterData: true });
    },
    where,
    length,
    showTimeout,
  );
}

// Empties the input pane and waits for the frame after, so that each capture lays out afresh.
async function emptyInput(browser, text = "") {
  await browser.executeAsync((text, done) => {
    window.__velmora.event("selected-text", { text, app_name: "", app_icon: null, auto_run_last_action: false });
    requestAnimationFrame(() => setTimeout(done, 0));
  }, text);
}

// A loopback provider whose every answer is `text`; `lastByte` is when the last answer's last
// byte went to the connection.
async function startProvider(text) {
  const body = Buffer.from(
    JSON.stringify({
      id: "chatcmpl-bench",
      object: "chat.completion",
      choices: [{ index: 0, message: { role: "assistant", content: text }, finish_reason: "stop" }],
      usage: { prompt_tokens: 10, completion_tokens: 20, total_tokens: 30 },
    }),
  );
  const provider = { lastByte: undefined };
  const server = createServer(async (request, response) => {
    for await (const chunk of request) void chunk;
    response.writeHead(200, { "Content-Type": "application/json", "Content-Length": body.length });
    response.end(body, () => (provider.lastByte = Date.now()));
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  provider.url = `http://127.0.0.1:${server.address().port}/v1/chat/completions`;
  provider.close = () => new Promise((resolve) => server.close(resolve));
  return provider;
}

for (const binary of [floorPressBinary, floorWindowBinary]) {
  await access(binary).catch(() => {
    throw new Error(`${path.relative(root, binary)} is missing (bench/run.sh builds it)`);
  });
}
const provider = await startProvider(answerText);
// A script that waits for a show is one WebDriver request: it may take as long as the show.
const requestTimeout = showTimeout + 20_000;
const app = await launchRoad({ settings: providerSettings(provider.url), requestTimeout });
const floorWindow = await launchVelmora({
  executable: floorWindowBinary,
  env: { VELMORA_FLOOR_PAGE: path.join(root, "bench/floor/textarea") },
  requestTimeout,
});
const presser = await startLineChild(presserBinary, [], "pipe");
const floor = await startLineChild(floorPressBinary, ["--read", floorKey, "--copy", "h"], "ignore");
const source = await mousepadWithSelection(captureText);
try {
  // Scripts that wait for a large text to be shown run longer than WebDriver's default allows.
  for (const browser of [app.browser, floorWindow.browser]) await browser.setTimeout({ script: showTimeout + 10_000 });
  await waitFor(() => floorWindow.browser.execute(() => document.querySelector("textarea") !== null), {
    what: "the floor's textarea",
    timeout: 15_000,
  });
  await floorWindow.browser.execute(
    (capture, answer) => (window.__benchTexts = { capture, answer }),
    captureText,
    answerText,
  );
  const capture = { times: [], reached: [], read: [], show: [] };
  const answer = { times: [], show: [] };
  for (let i = 0; i < rounds; i++) {
    // The capture: Velmora in front ignores the shortcut, so the front goes back to Mousepad.
    await emptyInput(app.browser);
    await invoke(app.browser, "hide_window");
    await source.activate();
    capture.read.push(await floorRead(floor, presser));
    capture.show.push(await floorShow(floorWindow.browser, "capture"));
    await source.activate();
    const shown = watchShown(app.browser, "input", captureText.length);
    const pressedAt = await press(presser, "super+k");
    const { shownAt, reachedAt } = (await shown) ?? {};
    if (shownAt === undefined) throw new Error(`the capture of round ${i + 1} was not shown`);
    capture.times.push(shownAt - pressedAt);
    capture.reached.push(reachedAt - pressedAt);

    // The answer, to a short text, on the window the capture showed.
    answer.show.push(await floorShow(floorWindow.browser, "answer"));
    await emptyInput(app.browser, "Improve this short text.");
    provider.lastByte = undefined;
    const answered = watchShown(app.browser, "response", answerText.length);
    await app.browser.execute(() => document.querySelector('[data-tab="improve"]').click());
    const { shownAt: answerShownAt } = (await answered) ?? {};
    if (answerShownAt === undefined || provider.lastByte === undefined) throw new Error(`the answer of round ${i + 1} was not shown`);
    answer.times.push(answerShownAt - provider.lastByte);
    console.log(
      `round ${i + 1}: capture ${capture.times[i]} ms (event in the page after ${capture.reached[i]} ms), ` +
        `floor ${capture.read[i].toFixed(0)} + ${capture.show[i].toFixed(0)} ms; ` +
        `answer ${answer.times[i]} ms, floor ${answer.show[i].toFixed(0)} ms`,
    );
  }
  const p50 = (samples) => percentile(samples, 50);
  const captureFloors = capture.read.map((read, i) => read + capture.show[i]);
  console.log(
    `capture: the event reached the page after p50 ${p50(capture.reached)} ms; ` +
      `floor read p50 ${p50(capture.read).toFixed(0)} ms, bare textarea p50 ${p50(capture.show).toFixed(0)} ms`,
  );
  report({
    id: "capture-large",
    label: "press to a 5 MiB selection shown (Mousepad, select all)",
    unit: "ms",
    p50: p50(capture.times),
    p95: percentile(capture.times, 95),
    samples: `${rounds} interleaved rounds`,
    floor: { label: "raw PRIMARY read + bare textarea", value: p50(captureFloors) },
    goal: { ratio: 1.5, of: "p50" },
  });
  report({
    id: "answer-large",
    label: "provider's last byte to a 20 MiB answer shown",
    unit: "ms",
    p50: p50(answer.times),
    p95: percentile(answer.times, 95),
    samples: `${rounds} interleaved rounds`,
    floor: { label: "bare textarea", value: p50(answer.show) },
    goal: { ratio: 1.5, of: "p50" },
  });
} finally {
  presser.child.stdin.end();
  await stop(presser.child);
  await stop(floor.child);
  await source.stop();
  await floorWindow.close();
  await app.close();
  await provider.close();
}
