// The page side of the bridge, as small as the shell's desktop tests need. The native side drives
// it with events: each event names something to do, and the page reports what it saw through the
// command "report".
const pending = new Map();
const stray = [];
let nextId = 1;

const invoke = (cmd, args) =>
  new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    window.webkit.messageHandlers.velmora.postMessage(JSON.stringify({ id, cmd, args }));
  });

const report = (value) => invoke("report", { value });

const actions = {
  invoke: ({ cmd, args }) =>
    invoke(cmd, args).then(
      (value) => report({ ok: true, value }),
      (value) => report({ ok: false, value }),
    ),
  post: (text) => window.webkit.messageHandlers.velmora.postMessage(text),
  stray: () => report(stray),
  navigate: (url) => {
    location.href = url;
  },
  frame: (url) => {
    const frame = document.createElement("iframe");
    frame.src = url;
    document.body.appendChild(frame);
  },
  where: () => report(location.href),
  fetch: (path) =>
    fetch(path).then(async (response) =>
      report({
        status: response.status,
        type: response.headers.get("content-type"),
        length: (await response.arrayBuffer()).byteLength,
      }),
    ),
  style: () => report(getComputedStyle(document.getElementById("root")).color),
  paint: (color) => {
    document.documentElement.style.background = color;
    document.body.style.background = color;
    requestAnimationFrame(() => requestAnimationFrame(() => report("painted")));
  },
};

window.__velmora = {
  reply(id, ok, value) {
    const call = pending.get(id);
    if (!call) {
      stray.push([id, ok, value]);
      return;
    }
    pending.delete(id);
    (ok ? call.resolve : call.reject)(value === undefined ? null : value);
  },
  event(name, payload) {
    const action = actions[name];
    if (action) action(payload);
    else report({ unknown_event: name, payload });
  },
};

document.getElementById("root").textContent = "ready";
invoke("ready", { href: location.href });
