// An outside client over the real document tools: starts
// local_service_host --fixture in a fresh data folder, then reads through
// the pinned MCP SDK (get_document, get_document_blocks to the end,
// get_attachment as an image item, get_editor_context, one refusal as
// isError) and makes one call with the inspector's command line.
//
// node read_tools.mjs <local_service_host> <node_modules folder>
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { withFixtureHost } from './fixture_host.mjs';

const [host, modules] = process.argv.slice(2);
const passed = await withFixtureHost(host, modules, [], async ({ ready, Client, StreamableHTTPClientTransport }) => {
  const token = ready.connections.read_write.token;
  const client = new Client({ name: 'nivra-read-tools-test', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(ready.endpoint), {
    requestInit: { headers: { Authorization: 'Bearer ' + token } },
  }));
  const json = (result) => {
    assert.equal(result.isError ?? false, false, JSON.stringify(result));
    return JSON.parse(result.content[0].text);
  };
  const call = (name, args) => client.callTool({ name, arguments: args });
  const { sheets, images } = ready.fixture;

  const document = json(await call('get_document', { document_id: sheets.chapter }));
  assert.equal(document.id, sheets.chapter);
  assert.equal(document.format, 'nivra-markdown-v1');
  assert.match(document.markdown, /^# Chapter 1: Arrival/);
  assert.ok(document.updated_at_iso && document.current_time && document.time_zone);

  // Blocks to the end, page by page, at one revision.
  const pieces = [];
  let cursor = '';
  let pages = 0;
  do {
    const page = json(await call('get_document_blocks',
      cursor ? { document_id: sheets.chapter, limit: 2, cursor } : { document_id: sheets.chapter, limit: 2 }));
    assert.equal(page.revision, document.revision);
    for (const block of page.blocks) pieces.push(block.markdown);
    cursor = page.next_cursor;
    pages += 1;
  } while (cursor && pages < 20);
  assert.equal(pieces.join(''), document.markdown);

  // The image comes back as an image item with the stored file's bytes.
  const image = await call('get_attachment', { document_id: sheets.gallery, attachment_id: images.png.id });
  assert.equal(image.isError ?? false, false, JSON.stringify(image));
  const item = image.content.find((c) => c.type === 'image');
  assert.ok(item, JSON.stringify(image));
  assert.equal(item.mimeType, 'image/png');
  assert.deepEqual(Buffer.from(item.data, 'base64'), readFileSync(images.png.file));

  const context = json(await call('get_editor_context', {}));
  assert.equal(context.id, sheets.chapter);
  assert.equal(context.selection.blocks.length, 1);

  const refused = await call('get_document', { document_id: sheets.introduction });
  assert.equal(refused.isError, true);
  assert.equal(JSON.parse(refused.content[0].text).error, 'not_found');
  await client.close();

  // The inspector's command line, with the read-only connection.
  const out = execFileSync(path.join(modules, '.bin', 'mcp-inspector'), [
    '--cli', ready.endpoint, '--transport', 'http',
    '--header', 'Authorization: Bearer ' + ready.connections.read.token,
    '--method', 'tools/call', '--tool-name', 'get_document_statistics',
    '--tool-arg', 'document_id=' + sheets.chapter,
  ], { encoding: 'utf8', timeout: 60000 });
  const statistics = JSON.parse(JSON.parse(out).content[0].text);
  assert.ok(statistics.word_count > 50, out);
  console.log('read tools over MCP: ok');
});
process.exit(passed ? 0 : 1);
