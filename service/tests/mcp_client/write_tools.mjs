// An outside client over the write tools: starts local_service_host
// --fixture in a fresh data folder and, through the pinned MCP SDK with the
// read-write connection, creates a document, reads it, edits it at the read
// revision (edit_document, then edit_document_blocks with an id from
// get_document_blocks), reads the new revision, repeats a request_id (the
// identical stored reply) and edits at an old revision ("revision_conflict"
// as isError).
//
// node write_tools.mjs <local_service_host> <node_modules folder>
import assert from 'node:assert/strict';
import { withFixtureHost } from './fixture_host.mjs';

const [host, modules] = process.argv.slice(2);
const passed = await withFixtureHost(host, modules, [], async ({ ready, Client, StreamableHTTPClientTransport }) => {
  const client = new Client({ name: 'nivra-write-tools-test', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(ready.endpoint), {
    requestInit: { headers: { Authorization: 'Bearer ' + ready.connections.read_write.token } },
  }));
  const json = (result) => {
    assert.equal(result.isError ?? false, false, JSON.stringify(result));
    return JSON.parse(result.content[0].text);
  };
  const call = (name, args) => client.callTool({ name, arguments: args });
  const { sheets } = ready.fixture;

  const folder = json(await call('get_document', { document_id: sheets.chapter })).group_id;
  const created = json(await call('create_document', {
    markdown: '# Notes\n\nfirst line\n', group_id: folder, request_id: 'w-1',
  }));
  assert.equal(created.changed, true);
  const read = json(await call('get_document', { document_id: created.id }));
  assert.equal(read.revision, created.revision);
  assert.match(read.markdown, /first line/);

  const edited = json(await call('edit_document', {
    document_id: created.id, edits: [{ old_text: 'first line', new_text: 'second line' }],
    expected_revision: read.revision, request_id: 'w-2',
  }));
  assert.notEqual(edited.revision, read.revision);
  assert.notEqual(edited.history_id, '');

  const blocks = json(await call('get_document_blocks', { document_id: created.id }));
  assert.equal(blocks.revision, edited.revision);
  const target = blocks.blocks.find((b) => b.markdown.includes('second line'));
  assert.ok(target, JSON.stringify(blocks));
  const blockEdit = {
    document_id: created.id, edits: [{ block_id: target.id, action: 'insert_after', markdown: 'third line' }],
    expected_revision: edited.revision, request_id: 'w-3',
  };
  const first = await call('edit_document_blocks', blockEdit);
  const inserted = json(first);
  const again = json(await call('get_document', { document_id: created.id }));
  assert.equal(again.revision, inserted.revision);
  assert.match(again.markdown, /second line\n\nthird line/);

  const replay = await call('edit_document_blocks', blockEdit);
  assert.equal(replay.content[0].text, first.content[0].text);

  const stale = await call('edit_document', {
    document_id: created.id, edits: [{ old_text: 'third line', new_text: 'x' }],
    expected_revision: read.revision, request_id: 'w-4',
  });
  assert.equal(stale.isError, true);
  assert.equal(JSON.parse(stale.content[0].text).error, 'revision_conflict');
  await client.close();
  console.log('write tools over MCP: ok');
});
process.exit(passed ? 0 : 1);
