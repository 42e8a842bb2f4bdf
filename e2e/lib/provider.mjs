// A loopback LLM provider for the end-to-end tests: an HTTP server on 127.0.0.1 that plays the
// chat-completions format. It records every request (body, authorization, whether the client
// gave up before the answer) and answers each one as the test scripted it:
//   { text, promptTokens, completionTokens, totalTokens }  a 200 answer with that content
//   { status, body }                                       any other answer (body: object or text)
//   { hold: true }                                         no answer until `release` or a cancel
// Unscripted requests get `fallback`.
import { once } from "node:events";
import { createServer } from "node:http";
import { closedPort } from "./net.mjs";
import { waitFor } from "./wait.mjs";

export function chatCompletion({ text, promptTokens = 0, completionTokens = 0, totalTokens }) {
  return {
    id: "chatcmpl-e2e",
    object: "chat.completion",
    choices: [{ index: 0, message: { role: "assistant", content: text }, finish_reason: "stop" }],
    usage: {
      prompt_tokens: promptTokens,
      completion_tokens: completionTokens,
      total_tokens: totalTokens ?? promptTokens + completionTokens,
    },
  };
}

export async function startProvider({ fallback = { text: "Answer from the loopback provider." } } = {}) {
  const script = [];
  const requests = [];

  const answer = (response, behaviour) => {
    if (behaviour.status !== undefined && behaviour.status !== 200) {
      const body = typeof behaviour.body === "string" ? behaviour.body : JSON.stringify(behaviour.body);
      response.writeHead(behaviour.status, { "Content-Type": "application/json" });
      response.end(body);
    } else {
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify(chatCompletion(behaviour)));
    }
  };

  const server = createServer(async (request, response) => {
    let raw = "";
    for await (const chunk of request) raw += chunk;
    const record = {
      method: request.method,
      path: request.url,
      authorization: request.headers.authorization,
      contentType: request.headers["content-type"],
      body: JSON.parse(raw),
      answered: false,
      cancelled: false,
    };
    const behaviour = script.shift() ?? fallback;
    // The response closes before it ended only when the client dropped the connection.
    response.on("close", () => {
      if (!response.writableEnded) record.cancelled = true;
    });
    record.reply = (reply) => {
      if (record.cancelled || record.answered) return;
      record.answered = true;
      answer(response, reply);
    };
    requests.push(record);
    if (!behaviour.hold) record.reply(behaviour);
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();

  return {
    url: `http://127.0.0.1:${port}/v1/chat/completions`,
    requests,
    // The behaviours of the next requests, in order.
    script: (...behaviours) => script.push(...behaviours),
    // The nth request (0-based) once it has arrived.
    request: (n, timeout = 10_000) =>
      waitFor(() => requests[n], { what: `request ${n + 1} at the loopback provider`, timeout }),
    // Answers a held request.
    release: (n, reply) => requests[n].reply(reply),
    async stop() {
      server.closeAllConnections();
      server.close();
      await once(server, "close");
    },
  };
}

// A loopback address on which nothing listens: connections to it are refused.
export async function refusedUrl() {
  return `http://127.0.0.1:${await closedPort()}/v1/chat/completions`;
}
