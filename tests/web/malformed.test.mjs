// Broken HTTP requests and WebSocket frames: each such connection is
// answered with an error or dropped (its program hung up), and a session
// that was already working keeps working.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import * as h from './harness.mjs';

const users = { keeper: 'pw-keeper' };
const frameCases = [
  // [name, bytes to send after the upgrade, the close code expected or null
  //  when the socket is simply dropped]
  ['unmasked frame', h.frame(2, 'x', { mask: false }), 1002],
  ['message over 64 KiB', h.frame(2, Buffer.alloc(70 * 1024, 'a')), 1009],
  ['text frame', h.frame(1, 'x'), 1007],
  ['reserved opcode', h.frame(3, 'x'), 1002],
  ['fragmented ping', h.frame(9, 'x', { fin: false }), 1002],
  ['continuation without a start', h.frame(0, 'x'), 1002],
  ['closed mid-frame', h.frame(2, Buffer.alloc(100, 'a')).subarray(0, 20), null],
];
frameCases.forEach((c, i) => { users['u' + i] = 'pw'; });

test('broken requests and frames end only their own connection', async () => {
  const server = await h.startServer({ users, args: ['--user-dirs'] });
  try {
    const keeper = await h.httpLogin(server, 'keeper', 'pw-keeper');
    const ws = await h.wsConnect(server.port, { cookie: keeper.cookie, origin: server.origin });
    assert.equal(ws.status, 101);
    await h.waitFor(() => h.wsText(ws).includes('to continue'), 'the start screen');

    const host = `127.0.0.1:${server.port}`;
    const httpCases = [
      ['not HTTP', 'HELLO\r\n\r\n', /^HTTP\/1\.1 400 /],
      ['header over 8 KiB', `GET / HTTP/1.1\r\nHost: ${host}\r\nX-Big: ${'a'.repeat(9000)}\r\n\r\n`,
       /^HTTP\/1\.1 431 /],
      ['body over 4 KiB', `POST /login HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 5000\r\n\r\n` +
       'a'.repeat(5000), /^HTTP\/1\.1 413 /],
      ['bad length', `POST /login HTTP/1.1\r\nHost: ${host}\r\nContent-Length: x1\r\n\r\n`, /^HTTP\/1\.1 400 /],
      ['bad chunk', `POST /login HTTP/1.1\r\nHost: ${host}\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n`,
       /^HTTP\/1\.1 400 /],
      ['upgrade without a key', `GET /ws HTTP/1.1\r\nHost: ${host}\r\nUpgrade: websocket\r\n` +
       'Connection: Upgrade\r\n\r\n', /^HTTP\/1\.1 (400|403) /],
      ['closed mid-request', 'GET / HTTP/1.1\r\nHost:', /^(?!HTTP\/1\.1 200)/],
    ];
    for (const [name, text, answer] of httpCases) {
      const got = name.startsWith('closed') ? await sendAndClose(server.port, text)
                                            : await h.rawRequest(server.port, text);
      assert.match(got, answer, name);
    }

    for (const [i, [name, bytes, code]] of frameCases.entries()) {
      const user = 'u' + i;
      const { cookie } = await h.httpLogin(server, user, 'pw');
      const bad = await h.wsConnect(server.port, { cookie, origin: server.origin });
      assert.equal(bad.status, 101, name);
      await h.waitFor(() => h.kswPidsIn(server.dir + '/' + user).length === 1, `${name}: ksw`);
      bad.sock.write(bytes);
      if (code === null) {
        bad.sock.destroy();
      } else {
        await h.waitFor(() => h.closeFrame(bad), `${name}: the close`);
        assert.equal(h.closeFrame(bad).code, code, name);
      }
      bad.sock.destroy();
      await h.waitFor(() => h.kswPidsIn(server.dir + '/' + user).length === 0, `${name}: hang-up`);
    }

    // A message sent in fragments arrives whole, and the first session
    // still answers keys.
    ws.sock.write(Buffer.concat([h.frame(2, '', { fin: false }), h.frame(0, '\r')]));
    await h.waitFor(() => h.wsText(ws).includes('to Select Option'), 'the main menu');
    assert.equal(h.kswPidsIn(server.dir + '/keeper').length, 1);
    assert.equal((await fetch(server.origin + '/kswweb.css')).status, 200);
    ws.sock.destroy();
    await h.waitFor(() => h.kswPidsIn(server.dir + '/keeper').length === 0, 'the last hang-up');
    assert.equal(server.exited, null, 'the server still runs');
  } finally {
    await server.stop();
  }
});

// Sends TEXT and closes the socket at once; resolves to what came back.
function sendAndClose(port, text) {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1', () => {
      sock.end(text);
    });
    let data = '';
    sock.on('data', (d) => { data += d.toString('latin1'); });
    sock.on('error', () => {});
    sock.on('close', () => resolve(data));
  });
}
