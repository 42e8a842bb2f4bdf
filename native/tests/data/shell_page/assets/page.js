// The bridge's page side, as small as the shell's tests need: invoke() and the event list.
const pending = new Map();
let nextId = 1;
window.__velmora = {
  reply(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(value === undefined ? null : value);
  },
  event(name, payload) {
    window.__events.push({ name, payload });
  },
};
window.__events = [];
window.__invoke = (cmd, args) =>
  new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    window.webkit.messageHandlers.velmora.postMessage(JSON.stringify({ id, cmd, args }));
  });
window.__post = (text) => window.webkit.messageHandlers.velmora.postMessage(text);
document.getElementById("root").textContent = "ready";
document.title = "page ready";
