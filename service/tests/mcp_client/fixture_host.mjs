// Starts local_service_host with the service fixture in fresh data and
// runtime folders, and runs a client body against it: the body gets the
// host's ready line and the SDK's client classes; the host is stopped and
// the folders removed whatever happens. Exits 1 when the body throws.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';

export async function withFixtureHost(host, modules, args, body) {
  const sdk = (file) => import(pathToFileURL(path.join(modules, '@modelcontextprotocol/sdk/dist/esm', file)).href);
  const { Client } = await sdk('client/index.js');
  const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');

  const data = mkdtempSync(path.join(tmpdir(), 'nivra-mcp-'));
  const runtime = mkdtempSync(path.join(tmpdir(), 'nivra-run-'));
  const child = spawn(host, ['--fixture', ...args], {
    env: { ...process.env, NIVRA_DATA_DIR: data + '/', XDG_RUNTIME_DIR: runtime, QT_QPA_PLATFORM: 'offscreen' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const ready = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (line) => resolve(JSON.parse(line)));
    child.once('exit', (code) => reject(new Error('the host ended with ' + code)));
  });

  let failed = false;
  try {
    await body(ready, { Client, StreamableHTTPClientTransport });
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
}
