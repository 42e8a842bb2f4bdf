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
