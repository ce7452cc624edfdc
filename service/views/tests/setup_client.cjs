// An outside app set up from a copied configuration: takes the URL and the
// Authorization header from the configuration text (a JSON file, as the user
// pastes it), connects with the MCP SDK over Streamable HTTP, lists the
// tools and makes the calls given. Prints one line of JSON.
//
//   node setup_client.cjs MODULES CONFIG_FILE [CALLS_JSON]
"use strict";

const fs = require("fs");
const path = require("path");
const { createRequire } = require("module");

const [modules, file, calls_json] = process.argv.slice(2);
const load = createRequire(path.join(path.resolve(modules), "node_modules") + "/");
const { Client } = load("@modelcontextprotocol/sdk/client/index.js");
const { StreamableHTTPClientTransport } = load("@modelcontextprotocol/sdk/client/streamableHttp.js");

async function main() {
  const config = JSON.parse(fs.readFileSync(file, "utf8"));
  const servers = config.mcpServers || config.servers;
  const server = Object.values(servers)[0];
  const report = {};
  try {
    const client = new Client({ name: "nivra-setup-client", version: "1.0.0" });
    const transport = new StreamableHTTPClientTransport(new URL(server.url), {
      requestInit: { headers: { Authorization: server.headers.Authorization } },
    });
    await client.connect(transport);
    const { tools } = await client.listTools();
    report.tools = tools.map((tool) => tool.name);
    report.results = [];
    for (const call of JSON.parse(calls_json || "[]")) {
      const result = await client.callTool(call);
      const item = result.content && result.content[0];
      report.results.push({ isError: result.isError === true, text: item && item.type === "text" ? item.text : "" });
    }
    await client.close();
  } catch (error) {
    report.error = String(error.message || error);
    if (error.code !== undefined) report.code = error.code;
  }
  console.log(JSON.stringify(report));
}

main();
