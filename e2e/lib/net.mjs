// Loopback ports for the end-to-end tests.
import { once } from "node:events";
import { createServer } from "node:net";

// A port on 127.0.0.1 that was free a moment ago (the kernel picked it; nothing listens now).
export async function freePort() {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}
