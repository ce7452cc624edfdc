// An outside client pages the search: local_service_host --fixture with
// 1,000 generated sheets, then search_documents through the pinned MCP SDK
// to the end (limit 50, with and without a query), compared with the
// generator's expected order; list_folders and list_tags answer too.
//
// node search_tools.mjs <local_service_host> <node_modules folder>
import assert from 'node:assert/strict';
import { withFixtureHost } from './fixture_host.mjs';

const [host, modules] = process.argv.slice(2);
const passed = await withFixtureHost(host, modules, ['--generated', '1000'], async ({ ready, Client, StreamableHTTPClientTransport }) => {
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
});
process.exit(passed ? 0 : 1);
