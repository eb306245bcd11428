// Test harness for kswweb: a real server on a free loopback port with its
// own data directory and users, a real headless Chromium, and a raw
// WebSocket client for what a browser will not send.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import net from 'node:net';
import crypto from 'node:crypto';
import { createRequire } from 'node:module';

// Relative paths are taken from the directory the run started in.
export const KSWWEB = resolve(process.env.KSWWEB_BINARY);
export const KSW = resolve(process.env.KSW_BINARY);
export const PAGE_DIR = resolve(process.env.KSWWEB_PAGE_DIR);
const require = createRequire(join(PAGE_DIR, 'package.json'));
const puppeteer = require('puppeteer-core');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function addUser(dir, name, password) {
  const r = spawnSync(KSWWEB, ['-C', dir, 'adduser', name], { input: password + '\n' });
  if (r.status !== 0) throw new Error('adduser failed: ' + r.stderr);
}

// Starts kswweb on DIR (a new temporary directory when not given) with
// USERS ({name: password}) and extra ARGS. Resolves once it listens.
// EXTRA_ENV is added to the server's environment.
export async function startServer({ users = { alice: 'correct horse' }, args = [], dir,
                                    extraEnv = {} } = {}) {
  dir = dir || mkdtempSync(join(tmpdir(), 'kswweb-test-'));
  for (const [name, pw] of Object.entries(users)) addUser(dir, name, pw);
  // The file store, whatever the environment the tests run in.
  const env = { ...process.env };
  delete env.KSW_DATABASE;
  delete env.PGPASSFILE;
  Object.assign(env, extraEnv);
  const proc = spawn(KSWWEB, ['-C', dir, '--listen', '127.0.0.1:0', '--ksw', KSW, ...args],
                     { stdio: ['ignore', 'ignore', 'pipe'], env });
  const server = { dir, proc, log: '', exited: null };
  proc.stderr.on('data', (d) => { server.log += d.toString(); });
  proc.on('exit', (code, signal) => { server.exited = { code, signal }; });
  const listening = /listening on (https?):\/\/127\.0\.0\.1:(\d+)/;
  const start = Date.now();
  while (!listening.test(server.log)) {
    if (server.exited || Date.now() - start > 10000) {
      proc.kill('SIGKILL');
      rmSync(dir, { recursive: true, force: true });
      throw new Error('kswweb did not start: ' + server.log);
    }
    await sleep(20);
  }
  const [, scheme, port] = listening.exec(server.log);
  server.port = Number(port);
  server.origin = `${scheme}://127.0.0.1:${server.port}`;
  server.stop = async (keepDir = false) => {
    if (!server.exited) {
      proc.kill('SIGTERM');
      for (let i = 0; i < 300 && !server.exited; i++) await sleep(50);
      if (!server.exited) proc.kill('SIGKILL');
    }
    if (!keepDir) rmSync(dir, { recursive: true, force: true });
  };
  return server;
}

// Waits until FN() is truthy (polling), or fails with WHAT.
export async function waitFor(fn, what, timeoutMs = 15000) {
  const start = Date.now();
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() - start > timeoutMs) throw new Error('timed out waiting for ' + what);
    await sleep(50);
  }
}

export function findChromium() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    const r = spawnSync('sh', ['-c', 'command -v ' + name]);
    if (r.status === 0) return r.stdout.toString().trim();
  }
  return null;
}

export async function launchBrowser() {
  const userDataDir = mkdtempSync(join(tmpdir(), 'kswweb-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${userDataDir}`,
                '--window-size=1100,800'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true,
                                           args, ignoreDefaultArgs: ['--enable-automation'] ,
                                           defaultViewport: { width: 1100, height: 800 } });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close().catch(() => {});
    rmSync(userDataDir, { recursive: true, force: true });
  };
  return browser;
}

// Logs in through the form; resolves once the terminal page's socket is open.
export async function login(page, server, user = 'alice', password = 'correct horse') {
  await page.goto(server.origin + '/');
  await page.type('#user', user);
  await page.type('#password', password);
  await Promise.all([page.waitForNavigation(), page.click('#submit')]);
}

// The page terminal's 25 lines as text.
export async function screenText(page) {
  return page.evaluate(() => {
    const b = window.kswweb.term.buffer.active;
    const lines = [];
    for (let y = 0; y < 25; y++) lines.push(b.getLine(y).translateToString(true));
    return lines.join('\n');
  });
}

export async function waitForText(page, text, timeoutMs = 15000) {
  return waitFor(async () => (await screenText(page)).includes(text), JSON.stringify(text),
                 timeoutMs).catch(async (e) => {
    throw new Error(e.message + '\nscreen:\n' + (await screenText(page)));
  });
}

// Pids of ksw processes whose working directory is DIR.
export function kswPidsIn(dir) {
  const r = spawnSync('sh', ['-c', `for p in $(pgrep -x ksw); do [ "$(readlink /proc/$p/cwd)" = "${dir}" ] && echo $p; done`]);
  return r.stdout.toString().split(/\s+/).filter(Boolean).map(Number);
}

// --- A raw WebSocket client (RFC 6455 by hand, to send broken frames). ---

export function rawRequest(port, text) {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1');
    let data = Buffer.alloc(0);
    sock.on('data', (d) => { data = Buffer.concat([data, d]); });
    sock.on('error', () => {});
    sock.on('close', () => resolve(data.toString('latin1')));
    sock.write(text);
    setTimeout(() => sock.destroy(), 5000);
  });
}

// Opens a WebSocket to /ws with COOKIE and ORIGIN (and HOST, by default
// the server's address); resolves to {status, sock, frames: [...], closed}
// once the server has answered.
export function wsConnect(port, { cookie, origin, host = `127.0.0.1:${port}` }) {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1');
    const key = crypto.randomBytes(16).toString('base64');
    const ws = { sock, status: 0, frames: [], data: Buffer.alloc(0), closed: false, head: '' };
    let headDone = false;
    sock.on('error', () => {});
    sock.on('close', () => { ws.closed = true; if (!headDone) resolve(ws); });
    sock.on('data', (d) => {
      ws.data = Buffer.concat([ws.data, d]);
      if (!headDone) {
        const end = ws.data.indexOf('\r\n\r\n');
        if (end < 0) return;
        ws.head = ws.data.subarray(0, end).toString('latin1');
        ws.status = Number(ws.head.split(' ')[1]);
        ws.data = ws.data.subarray(end + 4);
        headDone = true;
        resolve(ws);
      }
      parseFrames(ws);
    });
    let req = `GET /ws HTTP/1.1\r\nHost: ${host}\r\nUpgrade: websocket\r\n` +
              `Connection: Upgrade\r\nSec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n`;
    if (cookie) req += `Cookie: ${cookie}\r\n`;
    if (origin) req += `Origin: ${origin}\r\n`;
    sock.write(req + '\r\n');
  });
}

function parseFrames(ws) {
  for (;;) {
    const b = ws.data;
    if (b.length < 2) return;
    let len = b[1] & 127, off = 2;
    if (len === 126) { if (b.length < 4) return; len = b.readUInt16BE(2); off = 4; }
    else if (len === 127) { if (b.length < 10) return; len = Number(b.readBigUInt64BE(2)); off = 10; }
    if (b.length < off + len) return;
    ws.frames.push({ opcode: b[0] & 15, payload: b.subarray(off, off + len) });
    ws.data = b.subarray(off + len);
  }
}

// One client frame: OPCODE, PAYLOAD, masked unless MASK is false, FIN flag.
export function frame(opcode, payload, { mask = true, fin = true } = {}) {
  payload = Buffer.from(payload);
  const head = [(fin ? 0x80 : 0) | opcode];
  const m = mask ? 0x80 : 0;
  if (payload.length < 126) head.push(m | payload.length);
  else if (payload.length < 65536) head.push(m | 126, payload.length >> 8, payload.length & 255);
  else {
    head.push(m | 127);
    const l = Buffer.alloc(8); l.writeBigUInt64BE(BigInt(payload.length));
    head.push(...l);
  }
  if (!mask) return Buffer.concat([Buffer.from(head), payload]);
  const key = crypto.randomBytes(4);
  const out = Buffer.from(payload);
  for (let i = 0; i < out.length; i++) out[i] ^= key[i & 3];
  return Buffer.concat([Buffer.from(head), key, out]);
}

// The text of every binary frame received so far (the program's output).
export function wsText(ws) {
  return Buffer.concat(ws.frames.filter((f) => f.opcode === 2).map((f) => f.payload)).toString('utf8');
}

export function closeFrame(ws) {
  const f = ws.frames.find((x) => x.opcode === 8);
  if (!f) return null;
  return { code: f.payload.length >= 2 ? f.payload.readUInt16BE(0) : 1005,
           reason: f.payload.subarray(2).toString('utf8') };
}

// Logs in with a plain HTTP request; resolves to {status, cookie, ms}.
export async function httpLogin(server, user, password, origin) {
  const body = new URLSearchParams({ user, password }).toString();
  const start = Date.now();
  const res = await fetch(server.origin + '/login', {
    method: 'POST', redirect: 'manual', body,
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', ...(origin ? { Origin: origin } : {}) },
  });
  const set = res.headers.get('set-cookie') || '';
  const m = /kswweb_session=([0-9a-f]{64})/.exec(set);
  await res.text();
  return { status: res.status, cookie: m ? `kswweb_session=${m[1]}` : null, setCookie: set, ms: Date.now() - start };
}

export { existsSync };
