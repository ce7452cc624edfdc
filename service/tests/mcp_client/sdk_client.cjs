// An outside AI application talking to the local service through the MCP
// SDK over Streamable HTTP. Prints one line of JSON for the test to judge.
//
//   node sdk_client.cjs MODULES check ENDPOINT TOKENS_JSON
//   node sdk_client.cjs MODULES load ENDPOINT TOKEN CALLS IN_FLIGHT
//   node sdk_client.cjs MODULES call ENDPOINT TOKEN TOOL ARGUMENTS_JSON
//   node sdk_client.cjs MODULES session ENDPOINT TOKEN
// A session stays connected: each line of standard input is a call
// {"tool", "arguments"}, answered by a line {"isError", "answer"} (or
// {"failed": message} when the call itself fails); it ends with its input.
"use strict";

const path = require("path");
const { createRequire } = require("module");

const [modules, mode, endpoint, ...rest] = process.argv.slice(2);
const load = createRequire(path.join(path.resolve(modules), "node_modules") + "/");
const { Client } = load("@modelcontextprotocol/sdk/client/index.js");
const { StreamableHTTPClientTransport } = load("@modelcontextprotocol/sdk/client/streamableHttp.js");

async function connect(token) {
  const client = new Client({ name: "nivra-test-client", version: "1.0.0" });
  const transport = new StreamableHTTPClientTransport(new URL(endpoint), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  await client.connect(transport);
  return { client, transport };
}

function parsed_text(result) {
  const item = result.content && result.content[0];
  return item && item.type === "text" ? JSON.parse(item.text) : null;
}

async function check(tokens) {
  const report = { tools: {} };
  for (const [kind, token] of Object.entries(tokens)) {
    const { client, transport } = await connect(token);
    const { tools } = await client.listTools();
    report.tools[kind] = tools.length;
    if (kind === "read_write") {
      report.protocol = transport.protocolVersion;
      report.schemas_are_objects = tools.every((tool) => tool.inputSchema && tool.inputSchema.type === "object");
      report.echo = parsed_text(await client.callTool({ name: "get_document", arguments: { document_id: "abc" } }));
      const image = await client.callTool({
        name: "get_attachment",
        arguments: { document_id: "abc", attachment_id: "def" },
      });
      report.image = { type: image.content[0].type, mimeType: image.content[0].mimeType, data: image.content[0].data };
      const failed = await client.callTool({ name: "get_document_statistics", arguments: { document_id: "abc" } });
      report.failed = { isError: failed.isError === true, error: parsed_text(failed) };
    }
    await client.close();
  }

  try {
    await connect("0".repeat(64));
    report.bad_token = null;
  } catch (error) {
    report.bad_token = String(error.message || error);
  }

  const headers = {
    Authorization: `Bearer ${tokens.read_write}`,
    "Content-Type": "application/json",
    Accept: "application/json, text/event-stream",
  };
  const notified = await fetch(endpoint, {
    method: "POST",
    headers,
    body: JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" }),
  });
  report.initialized_status = notified.status;
  report.initialized_length = notified.headers.get("content-length");
  const stream = await fetch(endpoint, { method: "GET", headers: { Authorization: headers.Authorization } });
  report.get_status = stream.status;
  report.get_allow = stream.headers.get("allow");
  return report;
}

// CALLS tool calls with IN_FLIGHT of them under way at once; the service may
// answer "busy" (429) or, once switched off, 503.
async function run_load(token, calls, in_flight) {
  const counts = { ok: 0, busy: 0, unavailable: 0, other: [] };
  // A busy service refuses the handshake too: like any client, try again.
  let connection;
  for (let attempt = 0; !connection; ++attempt) {
    try {
      connection = await connect(token);
    } catch (error) {
      if (error.code !== 429 || attempt === 100) {
        counts.other.push(`connect: ${error.code || ""} ${error.message}`);
        return counts;
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
  let next = 0;
  async function worker() {
    while (next < calls) {
      const index = next++;
      try {
        const result = await connection.client.callTool({
          name: "get_document",
          arguments: { document_id: `load-${index}` },
        });
        const echo = parsed_text(result);
        if (echo && echo.arguments && echo.arguments.document_id === `load-${index}`) counts.ok++;
        else counts.other.push(JSON.stringify(result).slice(0, 200));
      } catch (error) {
        if (error.code === 429) counts.busy++;
        else if (error.code === 503) counts.unavailable++;
        else counts.other.push(`${error.code || ""} ${String(error.message).slice(0, 200)}`);
      }
    }
  }
  await Promise.all(Array.from({ length: in_flight }, worker));
  await connection.client.close().catch(() => {});
  return counts;
}

// One tool call: whether it failed and the answer's JSON.
async function call_tool(token, tool, args) {
  const { client } = await connect(token);
  const result = await client.callTool({ name: tool, arguments: args });
  await client.close();
  return { isError: result.isError === true, answer: parsed_text(result) };
}

async function session(token) {
  const { client } = await connect(token);
  const lines = require("readline").createInterface({ input: process.stdin });
  for await (const line of lines) {
    if (!line.trim()) continue;
    const { tool, arguments: args } = JSON.parse(line);
    let answer;
    try {
      const result = await client.callTool({ name: tool, arguments: args });
      answer = { isError: result.isError === true, answer: parsed_text(result) };
    } catch (error) {
      answer = { failed: `${error.code || ""} ${String(error.message)}` };
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
  }
  await client.close();
  return null;
}

(async () => {
  if (mode === "session") {
    await session(rest[0]);
    return;
  }
  const result =
    mode === "check"
      ? await check(JSON.parse(rest[0]))
      : mode === "call"
      ? await call_tool(rest[0], rest[1], JSON.parse(rest[2]))
      : await run_load(rest[0], Number(rest[1]), Number(rest[2]));
  process.stdout.write(JSON.stringify(result) + "\n");
})().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
