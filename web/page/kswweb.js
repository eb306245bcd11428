// kswweb's terminal page: an 80x25 xterm.js joined to the server by a
// WebSocket that carries the program's bytes both ways; the key bar sends
// the keys a browser keeps for itself, as a terminal sends them.
'use strict';
(function () {
  // The renderer adds <style> elements; the page's policy lets in only
  // those that carry this page's nonce.
  const nonce = document.currentScript.nonce;
  const createElement = Document.prototype.createElement;
  Document.prototype.createElement = function (name, options) {
    const el = createElement.call(this, name, options);
    if (String(name).toLowerCase() === 'style') el.nonce = nonce;
    return el;
  };

  // What an xterm-like terminal sends for each key (see docs/keys.md).
  const KEYS = {
    'ctrl-pgup': '\x1b[5;5~',
    'ctrl-pgdn': '\x1b[6;5~',
    'ctrl-home': '\x1b[1;5H',
    'ctrl-end': '\x1b[1;5F',
    'ctrl-esc': '\x1b[27;5;27~',
    'ctrl-enter': '\x1b[27;5;13~',
    'shift-space': '\x1b[27;2;32~',
    'ins': '\x1b[2~',
    'del': '\x1b[3~',
  };

  // The PC's 16 text colours.
  const theme = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
    brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
    brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

  const term = new Terminal({
    cols: 80, rows: 25, scrollback: 0, customGlyphs: true, cursorBlink: true,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace',
    fontSize: 16, lineHeight: 1, letterSpacing: 0, theme: theme,
  });
  const screen = document.getElementById('screen');
  term.open(screen);
  // The WebGL renderer draws box and block characters itself, so they join
  // from cell to cell; without WebGL the DOM renderer uses the font's.
  try {
    const webgl = new WebglAddon.WebglAddon();
    webgl.onContextLoss(() => webgl.dispose());
    term.loadAddon(webgl);
  } catch (e) {
    console.log('kswweb: no WebGL, the DOM renderer draws the screen');
  }
  term.resize(80, 25);

  // The screen is always 80x25; the font grows or shrinks to fill the window.
  function fit() {
    const el = screen.querySelector('.xterm-screen');
    if (!el || !el.offsetWidth) return;
    for (let i = 0; i < 3; i++) {
      const size = term.options.fontSize;
      const scale = Math.min(screen.clientWidth / el.offsetWidth,
                             screen.clientHeight / el.offsetHeight);
      const next = Math.max(6, Math.floor(size * scale * 2) / 2);
      if (next === size) break;
      term.options.fontSize = next;
      if (el.offsetWidth > screen.clientWidth || el.offsetHeight > screen.clientHeight)
        term.options.fontSize = next - 0.5;
    }
  }
  window.addEventListener('resize', fit);
  fit();

  const encoder = new TextEncoder();
  let ws = null;
  let opened = false;
  let leaving = false;

  function send(bytes) {
    if (ws && ws.readyState === WebSocket.OPEN) ws.send(bytes);
  }
  function sendText(text) { send(encoder.encode(text)); }

  term.onData(sendText);
  term.onBinary((data) => send(Uint8Array.from(data, (c) => c.charCodeAt(0) & 255)));

  // Keys the browser does give the page but the terminal would send as
  // plain Enter, Space or Esc.
  term.attachCustomKeyEventHandler((ev) => {
    if (ev.type !== 'keydown') return true;
    const only = (ctrl, shift) => ev.ctrlKey === ctrl && ev.shiftKey === shift &&
                                  !ev.altKey && !ev.metaKey;
    let key = null;
    if (ev.key === 'Enter' && only(true, false)) key = 'ctrl-enter';
    else if (ev.key === ' ' && only(false, true)) key = 'shift-space';
    else if (ev.key === 'Escape' && only(true, false)) key = 'ctrl-esc';
    else if (ev.key === 'PageUp' && only(true, false)) key = 'ctrl-pgup';
    else if (ev.key === 'PageDown' && only(true, false)) key = 'ctrl-pgdn';
    if (key === null) return true;
    ev.preventDefault();
    sendText(KEYS[key]);
    return false;
  });

  for (const button of document.querySelectorAll('#keybar button[data-key]')) {
    button.addEventListener('mousedown', (ev) => ev.preventDefault());
    button.addEventListener('click', () => {
      sendText(KEYS[button.dataset.key]);
      term.focus();
    });
  }
  document.getElementById('logout-form').addEventListener('submit', () => {
    leaving = true;
  });

  const ended = document.getElementById('ended');
  const endedMessage = document.getElementById('ended-message');
  document.getElementById('restart').addEventListener('click', () => {
    // A login that is no longer valid gets the login form from a reload.
    if (!opened) { leaving = true; location.reload(); return; }
    connect();
  });

  function showEnded(code, reason) {
    if (code === 4001) {  // idle: the login is gone too
      leaving = true;
      location.replace('/?ended=idle');
      return;
    }
    if (code === 4002) { leaving = true; location.replace('/'); return; }
    let text = reason;
    if (!text) text = opened ? 'The connection to the server was lost.'
                             : 'The session could not be started.';
    endedMessage.textContent = text;
    ended.hidden = false;
    document.getElementById('restart').focus();
  }

  function connect() {
    ended.hidden = true;
    opened = false;
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    ws = new WebSocket(scheme + '//' + location.host + '/ws');
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => {
      opened = true;
      term.reset();
      term.focus();
    };
    ws.onmessage = (ev) => {
      if (ev.data instanceof ArrayBuffer) term.write(new Uint8Array(ev.data));
    };
    ws.onclose = (ev) => {
      ws = null;
      showEnded(ev.code, ev.reason);
    };
  }

  window.addEventListener('beforeunload', (ev) => {
    if (leaving || !ws) return;
    ev.preventDefault();
    ev.returnValue = '';
  });

  // For the browser tests and the benchmark: the terminal and its state.
  window.kswweb = { term: term, state: () => (ws ? (opened ? 'open' : 'connecting') : 'ended') };
  connect();
})();
