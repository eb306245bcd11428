// kswweb benchmark: the latency a key gains on its way through the web page
// and the server, and the server's memory per open session.
//
//   node bench/web_bench.mjs [KEYS] [SESSIONS]     (default 1000 200)
//
// Environment: KSWWEB_BINARY, KSW_BINARY (the programs), KSWWEB_PAGE_DIR
// (web/page, after npm ci). Needs tmux and chromium.
//
// Latency: in the main menu, KEYS presses of Down and Up in turn, one at a
// time (the next 20 ms after the answer). Through tmux: from `send-keys` on a
// control-mode client to the pane's first output after it. Through the
// server alone: a WebSocket client in this process, from its frame written
// to the first frame back. Through the page: from the key entering the
// page's terminal (its input path, as typed) to the answer's message event
// (received), to its bytes in the terminal's cells (parsed), and to the
// first frame the renderer drew after that (drawn). Memory: the server's
// resident set with one session, then with SESSIONS open (each its own user
// and data directory, each one's ksw started), per added session.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as h from '../tests/web/harness.mjs';

const KEYS = Number(process.argv[2] || 1000);
const SESSIONS = Number(process.argv[3] || 200);
const DOWN = '\x1b[B', UP = '\x1b[A';

function stats(samples) {
  const s = [...samples].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { n: s.length, p50: at(0.5), p99: at(0.99), max: s[s.length - 1] };
}
const ms = (x) => x.toFixed(2).padStart(7);

// --- ksw in tmux, watched by a control-mode client ---
async function tmuxLatency() {
  const dir = mkdtempSync(join(tmpdir(), 'kswweb-bench-tmux-'));
  const sock = 'kswweb-bench-' + process.pid;
  const tmux = (...args) => spawnSync('tmux', ['-L', sock, '-f', '/dev/null', ...args]);
  tmux('new-session', '-d', '-x', '80', '-y', '25', '-c', dir,
       `env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ${h.KSW}`);
  tmux('set', '-g', 'window-size', 'manual');
  const ctl = spawn('tmux', ['-L', sock, '-f', '/dev/null', '-C', 'attach'],
                    { stdio: ['pipe', 'pipe', 'ignore'] });
  // A notification line may arrive split over two reads: the part after
  // the last newline waits for the rest.
  let waiter = null, text = '', partial = '';
  ctl.stdout.on('data', (d) => {
    const now = performance.now();
    const lines = (partial + d.toString('latin1')).split('\n');
    partial = lines.pop();
    for (const line of lines) {
      if (!line.startsWith('%output')) continue;
      text += line;
      if (waiter) { const w = waiter; waiter = null; w(now); }
    }
  });
  const send = (key) => new Promise((resolve) => {
    const t0 = performance.now();
    waiter = (t1) => resolve(t1 - t0);
    ctl.stdin.write(`send-keys ${key}\n`);
  });
  try {
    await h.waitFor(() => text.includes('continue'), 'ksw in tmux');
    await h.sleep(300);
    await send('Enter');
    await h.sleep(300);
    const samples = [];
    for (let i = 0; i < KEYS; i++) {
      samples.push(await send(i % 2 ? 'Up' : 'Down'));
      await h.sleep(20);
    }
    return stats(samples);
  } finally {
    ctl.kill();
    tmux('kill-server');
    rmSync(dir, { recursive: true, force: true });
  }
}

// --- the same keys through the page ---
async function pageLatency(page) {
  return page.evaluate(async (keys, down, up) => {
    const term = window.kswweb.term;
    const realSend = WebSocket.prototype.send;
    let sock = null;
    WebSocket.prototype.send = function (b) { sock = this; return realSend.call(this, b); };
    let onAnswer = null, onFrame = null;
    const answered = () => new Promise((r) => { onAnswer = r; });
    const drawn = () => new Promise((r) => { onFrame = r; });
    const listen = () => sock.addEventListener('message', () => {
      // The page's own handler ran first and queued the bytes; this empty
      // write's callback comes once they are in the cells.
      if (onAnswer) {
        const r = onAnswer;
        onAnswer = null;
        const got = performance.now();
        term.write('', () => r([got, performance.now()]));
      }
    });
    term.onRender(() => { if (onFrame) { const r = onFrame; onFrame = null; r(performance.now()); } });
    const received = [], parsed = [], rendered = [];
    for (let i = 0; i < keys; i++) {
      const a = answered();
      const t0 = performance.now();
      term.input(i % 2 ? up : down, true);
      if (i === 0) listen();
      const [t1a, t1] = await a;
      const t2 = await drawn();
      received.push(t1a - t0);
      parsed.push(t1 - t0);
      rendered.push(t2 - t0);
      await new Promise((r) => setTimeout(r, 20));
    }
    WebSocket.prototype.send = realSend;
    return { received, parsed, rendered };
  }, KEYS, DOWN, UP);
}

// --- the same keys through the server alone: a WebSocket client in this
// process, from the frame written to the first frame back ---
async function socketLatency(server, user) {
  const { cookie } = await h.httpLogin(server, user, 'pw');
  const ws = await h.wsConnect(server.port, { cookie, origin: server.origin });
  try {
    await h.waitFor(() => h.wsText(ws).includes('to continue'), 'the start screen');
    ws.sock.write(h.frame(2, '\r'));
    await h.waitFor(() => h.wsText(ws).includes('to Select Option'), 'the main menu');
    await h.sleep(300);
    const samples = [];
    for (let i = 0; i < KEYS; i++) {
      const before = ws.frames.length;
      const t0 = performance.now();
      // Woken by the socket's data, as the tmux client is: a loop of
      // setImmediate checks would spin this process on a core and delay the
      // very pty and socket work it measures (p99 several ms longer).
      const answered = new Promise((resolve) => {
        const onData = () => setImmediate(() => {
          if (ws.frames.length > before) {
            ws.sock.off('data', onData);
            resolve();
          }
        });
        ws.sock.on('data', onData);
      });
      ws.sock.write(h.frame(2, i % 2 ? UP : DOWN));
      await answered;
      samples.push(performance.now() - t0);
      await h.sleep(20);
    }
    return stats(samples);
  } finally {
    ws.sock.destroy();
  }
}

function rssKiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]);
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'kswweb-bench-'));
  // One hash for every user: the same password, added once.
  h.addUser(dir, 'bench', 'pw');
  const hash = readFileSync(join(dir, 'kswweb.users'), 'utf8').split(':').slice(1).join(':');
  let users = 'bench:' + hash;
  for (let i = 1; i < SESSIONS; i++) users += `b${i}:` + hash;
  users += 'sock:' + hash;
  writeFileSync(join(dir, 'kswweb.users'), users, { mode: 0o600 });

  const tmuxFirst = await tmuxLatency();
  const server = await h.startServer({ dir, users: {}, args: ['--user-dirs', '--max-sessions',
                                                                String(SESSIONS + 10)] });
  const browser = await h.launchBrowser();
  const raw = [];
  try {
    const page = await browser.newPage();
    await h.login(page, server, 'bench', 'pw');
    await h.waitForText(page, 'to continue');
    await page.keyboard.press('Enter');
    await h.waitForText(page, 'to Select Option');
    await h.sleep(500);
    const alone = await pageLatency(page);
    const socketAlone = await socketLatency(server, 'sock');
    const rss1 = rssKiB(server.proc.pid);

    for (let i = 1; i < SESSIONS; i++) {
      const { cookie } = await h.httpLogin(server, `b${i}`, 'pw');
      const ws = await h.wsConnect(server.port, { cookie, origin: server.origin });
      if (ws.status !== 101) throw new Error(`session ${i}: status ${ws.status}`);
      raw.push(ws);
    }
    await h.waitFor(() => raw.every((ws) => h.wsText(ws).includes('to continue')),
                    'every session\'s start screen', 120000);
    await h.sleep(1000);
    const rssN = rssKiB(server.proc.pid);
    const crowded = await pageLatency(page);
    const socketCrowded = await socketLatency(server, 'sock');
    const tmuxLast = await tmuxLatency();
    const errors = server.log.split('\n').filter((l) => /refused|not started|killed/.test(l));

    const rows = [
      ['tmux (before)', tmuxFirst],
      ['socket client, 1 session', socketAlone],
      ['page, received, 1 session', stats(alone.received)],
      ['page, parsed, 1 session', stats(alone.parsed)],
      ['page, drawn, 1 session', stats(alone.rendered)],
      [`socket client, ${SESSIONS} sessions`, socketCrowded],
      [`page, received, ${SESSIONS} sessions`, stats(crowded.received)],
      [`page, parsed, ${SESSIONS} sessions`, stats(crowded.parsed)],
      [`page, drawn, ${SESSIONS} sessions`, stats(crowded.rendered)],
      ['tmux (after)', tmuxLast],
    ];
    console.log(`# kswweb latency, ${KEYS} keys (ms), load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
    console.log('| path | p50 | p99 | max |');
    console.log('|---|---|---|---|');
    for (const [name, s] of rows) console.log(`| ${name} | ${ms(s.p50)} | ${ms(s.p99)} | ${ms(s.max)} |`);
    const base = Math.max(tmuxFirst.p99, tmuxLast.p99);
    console.log(`added at p99 over tmux: page (parsed) ${ms(stats(alone.parsed).p99 - base)} ms,` +
                ` ${ms(stats(crowded.parsed).p99 - base)} ms with ${SESSIONS} sessions;` +
                ` server alone ${ms(socketAlone.p99 - base)} ms, ${ms(socketCrowded.p99 - base)} ms`);
    console.log(`\n# kswweb memory: resident ${rss1} KiB with 1 session, ${rssN} KiB with ${SESSIONS};` +
                ` ${((rssN - rss1) / (SESSIONS - 1)).toFixed(1)} KiB per added session`);
    console.log(`errors in the log: ${errors.length}${errors.length ? '\n' + errors.join('\n') : ''}`);
  } finally {
    for (const ws of raw) ws.sock.destroy();
    await browser.close();
    await server.stop();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
