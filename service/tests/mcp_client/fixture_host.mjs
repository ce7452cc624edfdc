// Starts local_service_host --fixture (with more arguments, if given) in a
// fresh data folder for an outside client test, hands the test the pinned
// SDK's client classes and the host's ready line, and always stops the host
// and removes its folders. True when the test passed.
//
// const passed = await withFixtureHost(host, modules, [], async ({ ready, Client, StreamableHTTPClientTransport }) => { ... });
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';

export async function withFixtureHost(host, modules, args, test) {
  const sdk = (file) => import(pathToFileURL(path.join(modules, '@modelcontextprotocol/sdk/dist/esm', file)).href);
  const { Client } = await sdk('client/index.js');
  const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');

  const data = mkdtempSync(path.join(tmpdir(), 'nivra-mcp-'));
  const runtime = mkdtempSync(path.join(tmpdir(), 'nivra-run-'));
  const child = spawn(host, ['--fixture', ...args], {
    env: { ...process.env, NIVRA_DATA_DIR: data + '/', XDG_RUNTIME_DIR: runtime, QT_QPA_PLATFORM: 'offscreen' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  let failed = false;
  try {
    const ready = await new Promise((resolve, reject) => {
      createInterface({ input: child.stdout }).once('line', (line) => resolve(JSON.parse(line)));
      child.once('exit', (code) => reject(new Error('the host ended with ' + code)));
    });
    await test({ ready, Client, StreamableHTTPClientTransport });
  } catch (error) {
    failed = true;
    console.error(error);
  } finally {
    child.stdin.end();
    await exited;
    rmSync(data, { recursive: true, force: true });
    rmSync(runtime, { recursive: true, force: true });
  }
  return !failed;
}
