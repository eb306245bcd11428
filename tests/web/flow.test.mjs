// A user's whole road in a real browser: log in, the start screen and the
// main menu, an employee and an accident typed in (with the key bar's Ins
// and Ctrl-PgDn), the records in the table and in the data files; closing
// the tab ends that ksw, and logging out ends the next one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as h from './harness.mjs';

async function keys(page, ...steps) {
  for (const s of steps) {
    if (s.startsWith('@')) await page.keyboard.press(s.slice(1));
    else await page.keyboard.type(s);
  }
}
const bar = (page, key) => page.click(`#keybar button[data-key="${key}"]`);

// Starts a server and a browser, logs alice in on a new page and waits for
// the start screen; runs body(page, server, browser), then closes both.
// Returns the server, whose log stays readable.
async function withSession(body) {
  const server = await h.startServer();
  const browser = await h.launchBrowser();
  try {
    const page = await browser.newPage();
    await h.login(page, server);
    await h.waitForText(page, 'to continue');
    await body(page, server, browser);
  } finally {
    await browser.close();
    await server.stop();
  }
  return server;
}

test('log in, add records with typed keys and the key bar, close the tab', async () => {
  const ended = await withSession(async (page, server, browser) => {
    assert.equal(await page.evaluate(() => window.kswweb.term.cols + 'x' + window.kswweb.term.rows), '80x25');
    await keys(page, '@Enter');
    await h.waitForText(page, 'to Select Option');

    // The empty accident table opens the add form, whose employee lookup
    // opens the employee form.
    await keys(page, '@Enter');
    await h.waitForText(page, 'T R E A T E D   E M P L O Y E E');
    await keys(page, 'E100', '@Enter', 'Mary', '@Enter', 'Smith', '@Enter');
    await h.waitForText(page, 'E M P L O Y E E S   T R E A T E D');
    // A second employee through the key bar's Ins; the bar then stands on
    // Adams, and Ctrl-PgDn takes it to the last one, Smith.
    await bar(page, 'ins');
    await h.waitForText(page, 'T R E A T E D   E M P L O Y E E');
    await keys(page, 'E200', '@Enter', 'Al', '@Enter', 'Adams', '@Enter');
    await h.waitForText(page, 'Adams');
    await bar(page, 'ctrl-pgdn');
    await h.sleep(300);
    await keys(page, '@Enter');
    await h.waitForText(page, 'Caregiver Name');
    await keys(page, 'Nurse Jane', '@Enter', 'RN', '@Enter');
    await h.waitForText(page, 'Nurse Jane');
    await keys(page, '@Enter');
    await h.waitForText(page, 'A C C I D E N T   U P D A T E');
    const form = await h.screenText(page);
    assert.match(form, /Smith/, 'Ctrl-PgDn chose the last employee');
    assert.doesNotMatch(form, /Adams/);
    await keys(page, 'Cut finger on a box', '@Enter', 'Bandage', '@Enter', 'Aspirin', '@Enter',
               'Back to work', '@Enter', 'E100', '@Enter');
    await h.waitForText(page, 'Department');
    await keys(page, 'Shipping', '@Enter');
    await h.waitForText(page, 'D E P A R T M E N T S');
    await keys(page, '@Enter');
    await h.sleep(300);
    await keys(page, '9:30', '@Enter');
    await h.waitForText(page, 'Locate by Last Name');
    await h.waitForText(page, 'Cut finger on a box');

    const pids = h.kswPidsIn(server.dir);
    assert.equal(pids.length, 1);
    // Closing the tab hangs up the terminal: that ksw ends.
    await page.close({ runBeforeUnload: false });
    await h.waitFor(() => h.kswPidsIn(server.dir).length === 0, 'ksw to end');
    await h.waitFor(() => /alice session end \(pid \d+, signal Hangup\)/.test(server.log), 'the log');
    const people = readFileSync(server.dir + '/PEOPLE.DAT', 'latin1');
    assert.match(people, /Smith/);
    assert.match(people, /Adams/);
    assert.match(readFileSync(server.dir + '/INCIDENT.DAT', 'latin1'), /Cut finger on a box/);

    // The same login starts a new ksw, which finds the accident; logging
    // out ends it.
    const again = await browser.newPage();
    await again.goto(server.origin + '/');
    await h.waitForText(again, 'to continue');
    await keys(again, '@Enter');
    await h.waitForText(again, 'to Select Option');
    await keys(again, '@Enter');
    await h.waitForText(again, 'Cut finger on a box');
    assert.equal(h.kswPidsIn(server.dir).length, 1);
    await Promise.all([again.waitForNavigation(), again.click('#logout')]);
    assert.ok(await again.$('#login'), 'the login form is shown');
    await h.waitFor(() => h.kswPidsIn(server.dir).length === 0, 'ksw to end on logout');
    await h.waitFor(() => /alice logout/.test(server.log), 'the log');
    // The old cookie is gone: the page is the login form again.
    await again.goto(server.origin + '/');
    assert.ok(await again.$('#login'));
  });
  // Nothing secret in the log.
  assert.doesNotMatch(ended.log, /correct horse|kswweb_session|Cut finger|E100/);
});

test('the key bar sends what a terminal sends; leaving asks first', async () => {
  await withSession(async (page, server, browser) => {
    // Capture what the page sends instead of delivering it.
    const sent = await page.evaluate(async () => {
      const out = {};
      const real = WebSocket.prototype.send;
      let last = null;
      WebSocket.prototype.send = function (b) { last = new TextDecoder().decode(b); };
      for (const button of document.querySelectorAll('#keybar button[data-key]')) {
        last = null;
        button.click();
        out[button.dataset.key] = last;
      }
      WebSocket.prototype.send = real;
      return out;
    });
    assert.deepEqual(sent, {
      'ctrl-pgup': '\x1b[5;5~', 'ctrl-pgdn': '\x1b[6;5~', 'ctrl-home': '\x1b[1;5H',
      'ctrl-end': '\x1b[1;5F', 'ins': '\x1b[2~', 'del': '\x1b[3~',
      'shift-space': '\x1b[27;2;32~', 'ctrl-enter': '\x1b[27;5;13~', 'ctrl-esc': '\x1b[27;5;27~',
    });
    // The fallbacks typed on the keyboard reach the program as a terminal
    // sends them, and so do the keys a browser does give the page.
    await page.evaluate(() => {
      window.sentBytes = [];
      WebSocket.prototype.send = function (b) { window.sentBytes.push(new TextDecoder().decode(b)); };
    });
    await page.click('#screen');
    const typed = [['Control+j', '\n'], ['Control+BracketRight', '\x1d'], ['Control+Space', '\x00'],
                   ['Control+Enter', '\x1b[27;5;13~'], ['Shift+Space', '\x1b[27;2;32~'],
                   ['Control+Home', '\x1b[1;5H'], ['Insert', '\x1b[2~'], ['F10', '\x1b[21~']];
    for (const [combo, bytes] of typed) {
      await page.evaluate(() => { window.sentBytes = []; });
      const keys = combo.split('+');
      for (const k of keys) await page.keyboard.down(k);
      for (const k of keys.reverse()) await page.keyboard.up(k);
      assert.deepEqual(await page.evaluate(() => window.sentBytes), [bytes], combo);
    }
    // Leaving the page with a session open asks first.
    let asked = false;
    page.on('dialog', async (d) => { asked = d.type() === 'beforeunload'; await d.dismiss(); });
    await page.click('#screen');  // a user gesture, which the prompt needs
    await page.close({ runBeforeUnload: true });
    await h.waitFor(() => asked, 'the leave prompt', 5000);
  });
});

test('when ksw ends by itself the page says so and starts it again', async () => {
  await withSession(async (page, server, browser) => {
    await keys(page, '@Enter');
    await h.waitForText(page, 'to Select Option');
    await keys(page, '@Escape');  // Esc on the main menu ends the program
    await page.waitForSelector('#ended:not([hidden])', { timeout: 15000 });
    assert.match(await page.$eval('#ended-message', (e) => e.textContent), /program has ended/);
    await h.waitFor(() => /alice session end \(pid \d+, exit status 0\)/.test(server.log), 'the log');
    assert.equal(h.kswPidsIn(server.dir).length, 0);

    await page.click('#restart');
    await h.waitForText(page, 'to continue');
    assert.equal(await page.$eval('#ended', (e) => e.hidden), true);
    assert.equal(h.kswPidsIn(server.dir).length, 1);
  });
});
