// A desktop session's services for one test: a private D-Bus session bus on which nothing can be
// started on demand (so a Secret Service is there only when the test starts one), and the user's
// login keyring (gnome-keyring-daemon, unlocked with a test password) on it.
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { awaitEnd } from "./proc.mjs";
import { waitFor } from "./wait.mjs";

const run = promisify(execFile);

const busConfig = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

// Starts a session bus without service directories; `dir` holds its configuration.
export async function privateBus(dir) {
  await mkdir(dir, { recursive: true });
  const config = path.join(dir, "bus.conf");
  await writeFile(config, busConfig);
  const daemon = spawn("dbus-daemon", [`--config-file=${config}`, "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const [address] = await Promise.race([
    once(createInterface({ input: daemon.stdout }), "line"),
    once(daemon, "exit").then(([code]) => Promise.reject(new Error(`dbus-daemon ended with ${code}`))),
  ]);
  return {
    address,
    async close() {
      if (daemon.exitCode === null) daemon.kill("SIGTERM");
      await awaitEnd([daemon.pid]);
    },
  };
}

const hasOwner = async (address, name) => {
  const { stdout } = await run("gdbus", [
    "call", "--address", address, "--dest", "org.freedesktop.DBus", "--object-path",
    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name,
  ]);
  return stdout.includes("true");
};

// Runs the user's keyring (its files below `home`, its sockets in `runtimeDir`) as the Secret
// Service of the bus at `address`, with its login keyring unlocked by `password`.
export async function loginKeyring({ home, runtimeDir, address, password }) {
  const daemon = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: path.join(home, ".local/share"),
      XDG_RUNTIME_DIR: runtimeDir,
      DBUS_SESSION_BUS_ADDRESS: address,
    },
    stdio: ["pipe", "ignore", "ignore"],
  });
  daemon.stdin.end(password);
  await waitFor(() => hasOwner(address, "org.freedesktop.secrets"), {
    what: "the keyring on the session bus",
    timeout: 10_000,
  });
  return {
    async close() {
      if (daemon.exitCode === null) daemon.kill("SIGTERM");
      await awaitEnd([daemon.pid]);
    },
  };
}

// The secret the keyring on the bus at `address` keeps under these attributes (libsecret's
// secret-tool, as a user would look it up).
export async function keyringPassword(address, attributes) {
  const args = ["lookup", ...Object.entries(attributes).flat()];
  const { stdout } = await run("secret-tool", args, { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address } });
  return stdout.replace(/\n$/, ""); // a line end only when written to a terminal

}

// Keeps `secret` in the keyring on the bus at `address` under these attributes, as an earlier
// start or another install would have (secret-tool, into the default collection).
export async function storeKeyringPassword(address, attributes, secret, label = "Velmora database passphrase") {
  const child = execFile("secret-tool", ["store", `--label=${label}`, ...Object.entries(attributes).flat()], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
  });
  child.stdin.end(secret);
  const [code] = await once(child, "exit");
  if (code !== 0) throw new Error(`secret-tool store ended with ${code}`);
}

// Locks the login keyring of the Secret Service on the bus at `address`, as a session whose
// keyring was not unlocked at login has it.
export async function lockKeyring(address) {
  await run("gdbus", [
    "call", "--address", address, "--dest", "org.freedesktop.secrets", "--object-path",
    "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
    "[objectpath '/org/freedesktop/secrets/collection/login']",
  ]);
}

// A Secret Service that owns org.freedesktop.secrets on the bus at `address` and answers every
// call with an error (e2e/bin/failing-secret-service, Debian's python3-dbus).
export async function failingSecretService(address) {
  const program = path.join(path.dirname(new URL(import.meta.url).pathname), "../bin/failing-secret-service");
  const service = spawn(program, [], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ["ignore", "pipe", "inherit"],
  });
  await Promise.race([
    once(createInterface({ input: service.stdout }), "line"),
    once(service, "exit").then(([code]) => Promise.reject(new Error(`the failing Secret Service ended with ${code}`))),
  ]);
  return {
    async close() {
      if (service.exitCode === null) service.kill("SIGTERM");
      await awaitEnd([service.pid]);
    },
  };
}
