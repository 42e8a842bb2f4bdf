// The application's tray menu as it is exported on the session bus (StatusNotifierItem with a
// com.canonical.dbusmenu menu), so a test can read its rows and click them as a tray host would.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { waitFor } from "./wait.mjs";

const run = promisify(execFile);

async function gdbus(...args) {
  const { stdout } = await run("gdbus", args, { timeout: 20_000 });
  return stdout.trim();
}

// A connection of the process that does not serve its bus never answers; a short limit keeps the
// search moving.
async function probe(...args) {
  const { stdout } = await run("gdbus", args, { timeout: 3_000 });
  return stdout.trim();
}

const bus = ["--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus"];

// The process's connections to the session bus.
async function busNamesOf(pid) {
  const names = await gdbus("call", ...bus, "--method", "org.freedesktop.DBus.ListNames");
  const owners = await Promise.all(
    [...names.matchAll(/'(:[0-9.]+)'/g)].map(async ([, name]) => {
      const owner = await probe(
        "call", ...bus, "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name,
      ).catch(() => "");
      return owner === `(uint32 ${pid},)` ? name : undefined;
    }),
  );
  return owners.filter(Boolean);
}

// The connection and the object path at which the process exports `iface`, if it does yet.
async function findInterface(pid, iface) {
  const found = await Promise.all(
    (await busNamesOf(pid)).map(async (name) => {
      const tree = await probe(
        "introspect", "--session", "--dest", name, "--object-path", "/", "--recurse",
      ).catch(() => "");
      let node;
      for (const line of tree.split("\n")) {
        const opened = line.match(/^\s*node (\/\S*) \{/);
        if (opened) node = opened[1];
        if (line.includes(`interface ${iface} `)) return { name, path: node };
      }
      return undefined;
    }),
  );
  return found.find(Boolean);
}

// The connection and object path of the process's exported menu, if it has one yet.
async function findMenu(pid) {
  const found = await findInterface(pid, "com.canonical.dbusmenu");
  return found && { name: found.name, menuPath: found.path };
}

// The connection and object path of the process's StatusNotifierItem, if it has one yet.
async function findItem(pid) {
  const found = await findInterface(pid, "org.kde.StatusNotifierItem");
  return found && { name: found.name, itemPath: found.path };
}

// The item's picture and title as a tray host reads them: { iconName, iconThemePath, title }, and
// whether it is only a menu (itemIsMenu; undefined when the item does not say), read as most hosts
// read it, with all the other properties at once.
export async function trayItemOf(pid) {
  const { name, itemPath } = await waitFor(() => findItem(pid), {
    what: "the tray item on the session bus",
    timeout: 30_000,
  });
  const property = async (key) => {
    const out = await gdbus(
      "call", "--session", "--dest", name, "--object-path", itemPath,
      "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", key,
    );
    return out.match(/<'((?:[^'\\]|\\.)*)'>/)?.[1];
  };
  const all = await gdbus(
    "call", "--session", "--dest", name, "--object-path", itemPath,
    "--method", "org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem",
  );
  const isMenu = all.match(/'ItemIsMenu': <(true|false)>/)?.[1];
  return {
    iconName: await property("IconName"),
    iconThemePath: await property("IconThemePath"),
    title: await property("Title"),
    itemIsMenu: isMenu === undefined ? undefined : isMenu === "true",
  };
}

// Rows of the menu, top to bottom: { id, label } (label undefined for a separator).
async function rows(name, menuPath) {
  const layout = await gdbus(
    "call", "--session", "--dest", name, "--object-path", menuPath,
    "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]",
  );
  const found = [];
  for (const [, id, props] of layout.matchAll(/<\((\d+), \{([^}]*)\}, (?:@av )?\[\]\)>/g)) {
    const label = props.match(/'label': <'((?:[^'\\]|\\.)*)'>/)?.[1];
    const separator = /'type': <'separator'>/.test(props);
    found.push({ id: Number(id), label: separator ? undefined : label });
  }
  return found;
}

// Waits until the process has exported its tray menu.
export async function trayOf(pid) {
  const { name, menuPath } = await waitFor(() => findMenu(pid), {
    what: "the tray menu on the session bus",
    timeout: 30_000,
  });
  return {
    rows: () => rows(name, menuPath),
    // Clicks the row with this label, as a tray host does when the user chooses it.
    async click(label) {
      const row = (await rows(name, menuPath)).find((r) => r.label === label);
      if (!row) throw new Error(`no tray row labelled ${label}`);
      await gdbus(
        "call", "--session", "--dest", name, "--object-path", menuPath,
        "--method", "com.canonical.dbusmenu.Event", String(row.id), "clicked", "<0>", "0",
      ).catch((error) => {
        // The menu may be gone before it answers when the row quits the application.
        if (!/NoReply|Remote peer disconnected|ServiceUnknown/.test(String(error))) throw error;
      });
    },
  };
}
