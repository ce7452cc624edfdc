// An outside client pages the search: starts local_service_host --fixture
// with 1,000 generated sheets in a fresh data folder, then pages
// search_documents through the pinned MCP SDK to the end (limit 50, with and
// without a query) and compares the ids with the generator's expected order;
// list_folders and list_tags answer too.
//
// node search_tools.mjs <local_service_host> <node_modules folder>
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';

const [host, modules] = process.argv.slice(2);
const sdk = (file) => import(pathToFileURL(path.join(modules, '@modelcontextprotocol/sdk/dist/esm', file)).href);
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');

const data = mkdtempSync(path.join(tmpdir(), 'nivra-mcp-'));
const runtime = mkdtempSync(path.join(tmpdir(), 'nivra-run-'));
const child = spawn(host, ['--fixture', '--generated', '1000'], {
  env: { ...process.env, NIVRA_DATA_DIR: data + '/', XDG_RUNTIME_DIR: runtime, QT_QPA_PLATFORM: 'offscreen' },
  stdio: ['pipe', 'pipe', 'inherit'],
});
const ready = await new Promise((resolve, reject) => {
  createInterface({ input: child.stdout }).once('line', (line) => resolve(JSON.parse(line)));
  child.once('exit', (code) => reject(new Error('the host ended with ' + code)));
});

let failed = false;
try {
  const client = new Client({ name: 'nivra-search-tools-test', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(ready.endpoint), {
    requestInit: { headers: { Authorization: 'Bearer ' + ready.connections.read_write.token } },
  }));
  const json = (result) => {
    assert.equal(result.isError ?? false, false, JSON.stringify(result));
    return JSON.parse(result.content[0].text);
  };
  const call = (name, args) => client.callTool({ name, arguments: args });
  const generated = ready.fixture.generated;

  const pageAll = async (args) => {
    const ids = [];
    let cursor = '';
    for (let pages = 0; pages < 1000; pages += 1) {
      const page = json(await call('search_documents', cursor ? { ...args, cursor } : args));
      for (const document of page.documents) ids.push(document.id);
      cursor = page.next_cursor;
      if (!cursor) {
        assert.equal(page.complete, true);
        return ids;
      }
    }
    throw new Error('no end');
  };
  assert.deepEqual(await pageAll({ group_id: generated.root, limit: 50 }), generated.all);
  assert.deepEqual(await pageAll({ group_id: generated.root, limit: 50, query: 'amber' }), generated.amber);

  const folders = json(await call('list_folders', { limit: 50 }));
  assert.ok(folders.folders.some((folder) => folder.id === generated.root), JSON.stringify(folders));
  const tags = json(await call('list_tags', {}));
  assert.ok(Array.isArray(tags.tags) && typeof tags.complete === 'boolean', JSON.stringify(tags));

  const stale = await call('search_documents', { cursor: 'AAAA' });
  assert.equal(stale.isError, true);
  assert.equal(JSON.parse(stale.content[0].text).error, 'stale_cursor');
  await client.close();
  console.log('search tools over MCP: ok');
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  child.stdin.end();
  await new Promise((resolve) => child.once('exit', resolve));
  rmSync(data, { recursive: true, force: true });
  rmSync(runtime, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
