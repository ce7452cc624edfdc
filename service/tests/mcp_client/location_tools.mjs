// An outside client over the location and history tools: starts
// local_service_host --fixture in a fresh data folder and, through the
// pinned MCP SDK with the folder organizer's connection, creates a folder,
// moves a document into it, moves the folder, repeats the last move with
// the same request_id (same reply), then lists the document's history,
// reads one version and one of that version's images.
//
// node location_tools.mjs <local_service_host> <node_modules folder>
import { readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { withFixtureHost } from './fixture_host.mjs';

const [host, modules] = process.argv.slice(2);
const passed = await withFixtureHost(host, modules, [], async ({ ready, Client, StreamableHTTPClientTransport }) => {
  const client = new Client({ name: 'nivra-location-tools-test', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(ready.endpoint), {
    requestInit: { headers: { Authorization: 'Bearer ' + ready.connections.folders.token } },
  }));
  const json = (result) => {
    assert.equal(result.isError ?? false, false, JSON.stringify(result));
    return JSON.parse(result.content[0].text);
  };
  const call = (name, args) => client.callTool({ name, arguments: args });
  const { sheets, images } = ready.fixture;

  const gallery = json(await call('get_document', { document_id: sheets.gallery }));
  const created = json(await call('create_folder', { parent_id: '', name: 'Sorted', request_id: 'mcp-1' }));
  assert.equal(created.changed, true);
  assert.equal(created.name, 'Sorted');

  const moved = json(await call('move_document', {
    document_id: sheets.gallery, group_id: created.id, expected_group_id: gallery.group_id, request_id: 'mcp-2',
  }));
  assert.equal(moved.group_id, created.id);
  assert.equal(moved.affected_documents, 1);

  // The new folder goes below the first chapter's folder.
  const target = json(await call('get_document', { document_id: sheets.chapter })).group_id;
  const folderMove = { folder_id: created.id, parent_id: target, expected_parent_id: '', request_id: 'mcp-3' };
  const first = json(await call('move_folder', folderMove));
  assert.equal(first.changed, true);
  assert.equal(first.parent_id, target);
  assert.equal(first.affected_folders, 1);
  assert.equal(first.affected_documents, 1);
  const again = json(await call('move_folder', folderMove));
  assert.deepEqual(again, first);

  const history = json(await call('list_document_history', { document_id: sheets.gallery }));
  assert.equal(history.group_id, created.id);
  assert.equal(history.source, 'local_history');
  const version = history.versions.find((v) => v.history_id === 'fixture-gallery-1');
  assert.ok(version, JSON.stringify(history));

  const kept = json(await call('get_document_history', { document_id: sheets.gallery, history_id: version.history_id }));
  assert.equal(kept.restore_supported, false);
  assert.deepEqual(kept.attachments.map((a) => a.id), [images.png.id]);

  const image = await call('get_attachment', {
    document_id: sheets.gallery, attachment_id: images.png.id, history_id: version.history_id,
  });
  assert.equal(image.isError ?? false, false, JSON.stringify(image));
  const item = image.content.find((c) => c.type === 'image');
  assert.ok(item, JSON.stringify(image));
  assert.deepEqual(Buffer.from(item.data, 'base64'), readFileSync(images.png.file));
  await client.close();
  console.log('location and history tools over MCP: ok');
});
process.exit(passed ? 0 : 1);
