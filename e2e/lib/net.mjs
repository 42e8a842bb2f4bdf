// Loopback ports for the end-to-end tests.
import { once } from "node:events";
import { connect, createServer } from "node:net";

// A port on 127.0.0.1 that was free a moment ago (the kernel picked it; nothing listens now). The
// kernel may give the same port to the next server that asks for any port, so whoever takes it
// must be able to tell when someone else was first.
export async function freePort() {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

const refuses = (port) =>
  new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(false);
    });
    socket.once("error", (error) => resolve(error.code === "ECONNREFUSED"));
  });

// Ports below 1024 on which no common service listens: the kernel never hands them to a server
// that asks for any port, and only a privileged program binds one by number.
const reservedPorts = [9, 1, 3, 5, 11, 13];
let closed;

// A port on 127.0.0.1 that refuses connections and stays closed for the run: unlike a port that
// was free a moment ago, no server a test starts later can be given it.
export function closedPort() {
  closed ??= (async () => {
    for (const port of reservedPorts) if (await refuses(port)) return port;
    throw new Error(`every one of the loopback ports ${reservedPorts.join(", ")} accepts connections`);
  })();
  return closed;
}
