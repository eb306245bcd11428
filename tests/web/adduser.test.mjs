// kswweb adduser and deluser: from a terminal the password is asked twice
// and never echoed; from a pipe one line is read; the users file stays
// private and its logins follow the changes without a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as h from './harness.mjs';

// Runs kswweb ARGS on a new terminal (util-linux script) and answers each
// prompt in turn with a line of ANSWERS; resolves to {status, transcript}.
function onTerminal(args, answers) {
  return new Promise((resolve) => {
    const command = [h.KSWWEB, ...args].map((a) => `'${a}'`).join(' ');
    const p = spawn('script', ['-qec', command, '/dev/null'], { stdio: ['pipe', 'pipe', 'pipe'] });
    let transcript = '';
    let prompts = 0;
    const take = (d) => {
      transcript += d.toString();
      const seen = (transcript.match(/(Password for \S+|The same password again): /g) || []).length;
      while (prompts < Math.min(seen, answers.length)) p.stdin.write(answers[prompts++] + '\r');
    };
    p.stdout.on('data', take);
    p.stderr.on('data', take);
    const timer = setTimeout(() => p.kill(), 10000);
    p.on('exit', (status) => {
      clearTimeout(timer);
      resolve({ status, transcript });
    });
  });
}

test('adduser asks twice without echo on a terminal, once from a pipe', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'kswweb-adduser-'));
  try {
    const same = await onTerminal(['-C', dir, 'adduser', 'nurse'], ['s3cret-one', 's3cret-one']);
    assert.equal(same.status, 0, same.transcript);
    assert.match(same.transcript, /Password for nurse: [^]*The same password again: /);
    assert.doesNotMatch(same.transcript, /s3cret/);
    const users = join(dir, 'kswweb.users');
    assert.equal(statSync(users).mode & 0o777, 0o600);
    const before = readFileSync(users, 'utf8');

    const differ = await onTerminal(['-C', dir, 'adduser', 'nurse'], ['new-one', 'new-two']);
    assert.equal(differ.status, 1);
    assert.match(differ.transcript, /differ; nothing changed/);
    assert.equal(readFileSync(users, 'utf8'), before);

    // A running server takes a new password and a removed user at the next
    // login.
    const server = await h.startServer({ dir, users: {} });
    try {
      assert.equal((await h.httpLogin(server, 'nurse', 's3cret-one')).status, 303);
      const piped = spawnSync(h.KSWWEB, ['-C', dir, 'adduser', 'nurse'], { input: 'piped-pw\n' });
      assert.equal(piped.status, 0);
      assert.equal((await h.httpLogin(server, 'nurse', 'piped-pw')).status, 303);
      assert.equal(spawnSync(h.KSWWEB, ['-C', dir, 'deluser', 'nurse']).status, 0);
      assert.equal((await h.httpLogin(server, 'nurse', 'piped-pw')).status, 401);
      const again = spawnSync(h.KSWWEB, ['-C', dir, 'deluser', 'nurse']);
      assert.equal(again.status, 1);
      assert.match(again.stderr.toString(), /no user 'nurse'/);
    } finally {
      await server.stop(true);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
