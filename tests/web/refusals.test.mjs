// What kswweb refuses, and that a refusal starts no program: the WebSocket
// without a valid cookie or from another origin, wrong passwords (slower
// each time), sessions past the limits, paths outside the page's files, an
// address other than loopback without TLS; and the idle timeout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import https from 'node:https';
import crypto from 'node:crypto';
import * as h from './harness.mjs';

test('the WebSocket needs a live session cookie and our own Origin', async () => {
  const server = await h.startServer({ args: ['--idle-minutes', '0.05'] });
  try {
    const { cookie } = await h.httpLogin(server, 'alice', 'correct horse');
    assert.ok(cookie);
    const forged = 'kswweb_session=' + crypto.randomBytes(32).toString('hex');
    const cases = [
      ['no cookie', { origin: server.origin }],
      ['forged cookie', { cookie: forged, origin: server.origin }],
      ['malformed cookie', { cookie: 'kswweb_session=../../etc', origin: server.origin }],
      ['another origin', { cookie, origin: 'http://evil.example' }],
      ['another port', { cookie, origin: `http://127.0.0.1:${server.port + 1}` }],
      ['no origin', { cookie }],
    ];
    for (const [what, opts] of cases) {
      const ws = await h.wsConnect(server.port, opts);
      assert.equal(ws.status, 403, what);
      ws.sock.destroy();
    }
    assert.equal(h.kswPidsIn(server.dir).length, 0, 'no program started');
    assert.doesNotMatch(server.log, /session start/);

    // The same cookie and origin are let in; once the login has been idle
    // past --idle-minutes, the cookie has expired.
    const ok = await h.wsConnect(server.port, { cookie, origin: server.origin });
    assert.equal(ok.status, 101);
    ok.sock.destroy();
    await h.waitFor(() => h.kswPidsIn(server.dir).length === 0, 'hang-up');
    await h.sleep(3500);
    const expired = await h.wsConnect(server.port, { cookie, origin: server.origin });
    assert.equal(expired.status, 403, 'expired cookie');
  } finally {
    await server.stop();
  }
});

// A page under another DNS name that resolves to this machine sends that
// name in Host and Origin: every path is refused before it looks further.
test('only requests for the server\'s own name are answered', async () => {
  const server = await h.startServer();
  try {
    const { cookie } = await h.httpLogin(server, 'alice', 'correct horse');
    const rebound = `attacker.example:${server.port}`;
    const form = 'user=alice&password=correct+horse';
    const requests = [
      ['page', `GET / HTTP/1.1\r\nHost: ${rebound}\r\nCookie: ${cookie}\r\n\r\n`],
      ['script', `GET /xterm.js HTTP/1.1\r\nHost: ${rebound}\r\n\r\n`],
      ['unknown path', `GET /nothing HTTP/1.1\r\nHost: ${rebound}\r\n\r\n`],
      ['login', `POST /login HTTP/1.1\r\nHost: ${rebound}\r\nOrigin: http://${rebound}\r\n` +
                `Content-Type: application/x-www-form-urlencoded\r\n` +
                `Content-Length: ${form.length}\r\n\r\n${form}`],
      ['no Host', 'GET / HTTP/1.1\r\n\r\n'],
      ['[::1] not listened on', `GET / HTTP/1.1\r\nHost: [::1]:${server.port}\r\n\r\n`],
    ];
    for (const [what, text] of requests)
      assert.match(await h.rawRequest(server.port, text), /^HTTP\/1\.1 421 /, what);
    const ws = await h.wsConnect(server.port, { cookie, host: rebound,
                                                origin: `http://${rebound}` });
    assert.equal(ws.status, 421, 'websocket');
    ws.sock.destroy();
    assert.match(server.log, /request refused \(Host not this server's\)/);
    assert.equal(h.kswPidsIn(server.dir).length, 0, 'no program started');

    // localhost is this server's own name on loopback, in Host and Origin.
    const local = `localhost:${server.port}`;
    assert.match(await h.rawRequest(server.port, `GET /xterm.js HTTP/1.1\r\nHost: ${local}\r\n` +
                                                 'Connection: close\r\n\r\n'),
                 /^HTTP\/1\.1 200 /);
    const ok = await h.wsConnect(server.port, { cookie, host: local, origin: `http://${local}` });
    assert.equal(ok.status, 101);
    ok.sock.destroy();
  } finally {
    await server.stop();
  }
});

test('with --origin, only that name is answered, and the page works under it', async () => {
  const server = await h.startServer({ args: ['--origin', 'http://ksw.lan:8080'] });
  try {
    const get = (host) => h.rawRequest(server.port,
                                       `GET / HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`);
    assert.match(await get('ksw.lan:8080'), /^HTTP\/1\.1 200 /);
    for (const host of [`127.0.0.1:${server.port}`, `localhost:${server.port}`, 'ksw.lan'])
      assert.match(await get(host), /^HTTP\/1\.1 421 /, host);

    const form = 'user=alice&password=correct+horse';
    const login = await h.rawRequest(server.port,
      'POST /login HTTP/1.1\r\nHost: ksw.lan:8080\r\nOrigin: http://ksw.lan:8080\r\n' +
      'Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n' +
      `Content-Length: ${form.length}\r\n\r\n${form}`);
    assert.match(login, /^HTTP\/1\.1 303 /);
    const cookie = /kswweb_session=[0-9a-f]{64}/.exec(login)[0];
    const cases = [
      ['the listening address as origin', `http://127.0.0.1:${server.port}`, 403],
      ['its own origin', 'http://ksw.lan:8080', 101],
    ];
    for (const [what, origin, status] of cases) {
      const ws = await h.wsConnect(server.port, { cookie, host: 'ksw.lan:8080', origin });
      assert.equal(ws.status, status, what);
      ws.sock.destroy();
    }
  } finally {
    await server.stop();
  }
});

test('wrong passwords are refused, each answer slower, and logged without the password', async () => {
  const server = await h.startServer();
  try {
    const times = [];
    for (let i = 0; i < 3; i++) {
      const r = await h.httpLogin(server, 'alice', 'guess-' + i);
      assert.equal(r.status, 401);
      assert.equal(r.cookie, null);
      times.push(r.ms);
    }
    assert.ok(times[0] >= 240, `first answer held ${times[0]} ms`);
    assert.ok(times[1] >= 490 && times[1] > times[0], `times ${times}`);
    assert.ok(times[2] >= 990 && times[2] > times[1], `times ${times}`);
    // An unknown name is refused the same way; another form's origin at all.
    const unknown = await h.httpLogin(server, 'mallory', 'x');
    assert.equal(unknown.status, 401);
    const csrf = await h.httpLogin(server, 'alice', 'correct horse', 'http://evil.example');
    assert.equal(csrf.status, 403);
    // The right password still gets in (after the wait), with a cookie
    // that scripts cannot read and other sites cannot send.
    const good = await h.httpLogin(server, 'alice', 'correct horse');
    assert.equal(good.status, 303);
    assert.match(good.setCookie, /HttpOnly/);
    assert.match(good.setCookie, /SameSite=Strict/);
    assert.doesNotMatch(good.setCookie, /Secure/);
    await h.waitFor(() => /alice login accepted/.test(server.log), 'the log');
    assert.match(server.log, /127\.0\.0\.1 alice login refused \(wrong password\)/);
    assert.match(server.log, /127\.0\.0\.1 - login refused \(unknown name\)/);
    assert.match(server.log, /alice login accepted/);
    assert.doesNotMatch(server.log, /guess-|correct horse|mallory|[0-9a-f]{64}/);
  } finally {
    await server.stop();
  }
});

test('past --max-sessions, and a second window of one user, get a clear refusal', async () => {
  process.env.KSWWEB_TEST_SECRET = 'not for the program';
  const server = await h.startServer({ users: { alice: 'pw-a', bob: 'pw-b' },
                                       args: ['--max-sessions', '1'] });
  delete process.env.KSWWEB_TEST_SECRET;
  try {
    const a = await h.httpLogin(server, 'alice', 'pw-a');
    const a2 = await h.httpLogin(server, 'alice', 'pw-a');
    const b = await h.httpLogin(server, 'bob', 'pw-b');
    const first = await h.wsConnect(server.port, { cookie: a.cookie, origin: server.origin });
    assert.equal(first.status, 101);
    await h.waitFor(() => h.wsText(first).includes('to continue'), 'the start screen');

    const cases = [
      [b.cookie, /All 1 sessions are in use/],
      [a2.cookie, /alice is already working in another window/],
    ];
    for (const [cookie, reason] of cases) {
      const ws = await h.wsConnect(server.port, { cookie, origin: server.origin });
      assert.equal(ws.status, 101);
      await h.waitFor(() => h.closeFrame(ws), 'the close');
      assert.equal(h.closeFrame(ws).code, 4003);
      assert.match(h.closeFrame(ws).reason, reason);
      ws.sock.destroy();
      // The page itself says so too.
      const res = await fetch(server.origin + '/', { headers: { Cookie: cookie } });
      assert.equal(res.status, 503);
      assert.match(await res.text(), reason);
    }
    assert.equal(h.kswPidsIn(server.dir).length, 1, 'only the first session runs');
    // That program got its path alone as its command line and a fixed
    // environment: nothing of the server's own (or of the request's).
    const [pid] = h.kswPidsIn(server.dir);
    assert.deepEqual(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean),
                     [h.KSW]);
    const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean);
    assert.deepEqual(env.map((e) => e.split('=')[0]).filter((n) => n !== 'HOME').sort(),
                     ['COLORTERM', 'LANG', 'LC_ALL', 'PATH', 'TERM']);
    assert.ok(env.includes('TERM=xterm-256color'));
    first.sock.destroy();
    await h.waitFor(() => h.kswPidsIn(server.dir).length === 0, 'hang-up');
    // With the first gone, bob may start.
    const next = await h.wsConnect(server.port, { cookie: b.cookie, origin: server.origin });
    await h.waitFor(() => h.wsText(next).includes('to continue'), 'bob\'s start screen');
    next.sock.destroy();
  } finally {
    await server.stop();
  }
});

test('with the records on a database server, one user may work in two windows', async () => {
  // The store itself is not needed here: only kswweb's admission is.
  const server = await h.startServer({ args: ['--max-sessions', '2'],
                                       extraEnv: { KSW_DATABASE: 'host=/nonexistent' } });
  try {
    const windows = [];
    for (let i = 0; i < 3; i++) {
      const { cookie } = await h.httpLogin(server, 'alice', 'correct horse');
      windows.push(await h.wsConnect(server.port, { cookie, origin: server.origin }));
    }
    await h.waitFor(() => h.closeFrame(windows[2]), 'the third window\'s refusal');
    assert.match(h.closeFrame(windows[2]).reason, /All 2 sessions are in use/);
    // The first two were let in (their programs may have ended since, with
    // no server to reach, but were not refused).
    for (const ws of windows.slice(0, 2)) assert.notEqual(h.closeFrame(ws)?.code, 4003);
    await h.waitFor(() => /alice session refused/.test(server.log), 'the log');
    assert.equal((server.log.match(/alice session start/g) || []).length, 2);
    assert.equal((server.log.match(/alice session refused/g) || []).length, 1);
    for (const ws of windows) ws.sock.destroy();
  } finally {
    await server.stop();
  }
});

test('only the fixed files are served, with the safety headers', async () => {
  const server = await h.startServer();
  try {
    const notFound = ['/../kswweb.users', '/kswweb.users', '/%2e%2e/kswweb.users', '/terminal.html',
                      '/node_modules/@xterm/xterm/lib/xterm.js', '/xterm.js/', '//xterm.js',
                      '/xterm.js%00', '/page/xterm.js', '/PEOPLE.DAT', '/ws/../kswweb.js'];
    for (const path of notFound) {
      const answer = await h.rawRequest(server.port,
                                        `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nConnection: close\r\n\r\n`);
      assert.match(answer, /^HTTP\/1\.1 404 /, path);
    }
    for (const [path, type] of [['/xterm.js', 'text/javascript'], ['/kswweb.css', 'text/css'],
                                ['/', 'text/html']]) {
      const res = await fetch(server.origin + path);
      assert.equal(res.status, 200, path);
      assert.match(res.headers.get('content-type'), new RegExp(type));
      assert.equal(res.headers.get('x-content-type-options'), 'nosniff');
      assert.equal(res.headers.get('referrer-policy'), 'no-referrer');
      assert.equal(res.headers.get('cache-control'), 'no-store');
      assert.match(res.headers.get('content-security-policy'), /default-src 'self'/);
      assert.doesNotMatch(res.headers.get('content-security-policy'), /unsafe|\*|http/);
    }
  } finally {
    await server.stop();
  }
});

test('an address other than loopback needs TLS; under TLS the cookie is Secure', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'kswweb-tls-'));
  try {
    const plain = spawnSync(h.KSWWEB, ['-C', dir, '--listen', '0.0.0.0:0', '--ksw', h.KSW]);
    assert.equal(plain.status, 2);
    assert.match(plain.stderr.toString(), /without TLS/);

    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
                             '-subj', '/CN=127.0.0.1', '-keyout', dir + '/key.pem',
                             '-out', dir + '/cert.pem'], { stdio: 'ignore' });
    const server = await h.startServer({ args: ['--tls-cert', dir + '/cert.pem',
                                                '--tls-key', dir + '/key.pem'] });
    try {
      const body = 'user=alice&password=correct+horse';
      const res = await new Promise((resolve, reject) => {
        const req = https.request({ host: '127.0.0.1', port: server.port, path: '/login',
                                    method: 'POST', rejectUnauthorized: false,
                                    headers: { 'Content-Type': 'application/x-www-form-urlencoded',
                                               'Content-Length': body.length } }, resolve);
        req.on('error', reject);
        req.end(body);
      });
      assert.equal(res.statusCode, 303);
      assert.match(String(res.headers['set-cookie']), /HttpOnly; SameSite=Strict; Secure/);
      res.resume();
      // Plain HTTP on the TLS port gets no page.
      const answer = await h.rawRequest(server.port, `GET / HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`);
      assert.doesNotMatch(answer, /^HTTP\/1\.1 200/);
    } finally {
      await server.stop();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('an idle session ends its ksw and shows the login again', async () => {
  const server = await h.startServer({ args: ['--idle-minutes', '0.05'] });
  const browser = await h.launchBrowser();
  try {
    const page = await browser.newPage();
    await h.login(page, server);
    await h.waitForText(page, 'to continue');
    await page.keyboard.press('Enter');
    await h.waitForText(page, 'to Select Option');
    assert.equal(h.kswPidsIn(server.dir).length, 1);
    // Keys keep it alive...
    for (let i = 0; i < 4; i++) {
      await h.sleep(1000);
      await page.keyboard.press(i % 2 ? 'ArrowUp' : 'ArrowDown');
    }
    assert.equal(h.kswPidsIn(server.dir).length, 1);
    // ...and three seconds without one end it.
    await page.waitForSelector('#login', { timeout: 15000 });
    assert.match(await page.$eval('#message', (e) => e.textContent), /without a key/);
    await h.waitFor(() => h.kswPidsIn(server.dir).length === 0, 'ksw to end');
    await h.waitFor(() => /alice session idle, ended/.test(server.log), 'the log');
  } finally {
    await browser.close();
    await server.stop();
  }
});
