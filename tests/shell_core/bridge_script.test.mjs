// The injected bridge script of each back end, run in a fresh context with a
// stand-in for the host's channel: calls go out in the documented shape, and
// answers and errors come back to the right pending call.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

const tool = process.env.TW_PRINT_BRIDGE_SCRIPT;
const script = (backEnd) => execFileSync(tool, [backEnd], { encoding: 'utf8' });

// WebKit: postMessage returns the host's promise; `answer` decides it.
function webkitPage(answer) {
  const posted = [];
  const window = {
    webkit: {
      messageHandlers: {
        invoke: {
          postMessage(msg) {
            posted.push(structuredClone(msg));
            return answer(msg);
          },
        },
      },
    },
  };
  const context = vm.createContext({ window, Promise, JSON, Map, Error, Object, Number, String });
  vm.runInContext(script('linux-webkit'), context);
  return { window, posted };
}

// WebView2: postMessage only records; the test answers through the
// 'message' listeners as the host's PostWebMessageAsString would.
function webview2Page() {
  const posted = [];
  const listeners = [];
  const window = {
    chrome: {
      webview: {
        postMessage(msg) { posted.push(structuredClone(msg)); },
        addEventListener(type, fn) { if (type === 'message') listeners.push(fn); },
      },
    },
  };
  const context = vm.createContext({ window, Promise, JSON, Map, Error, Object, Number, String });
  vm.runInContext(script('windows-webview2'), context);
  const deliver = (data) => listeners.forEach((fn) => fn({ data }));
  return { window, posted, deliver, listeners };
}

const settled = async (p) => {
  try { return { value: await p }; } catch (e) { return { error: e }; }
};

test('both back ends give the same page interface', () => {
  for (const page of [webkitPage(() => Promise.resolve('null')), webview2Page()]) {
    const { window } = page;
    assert.equal(typeof window.__SHELL__.core.invoke, 'function');
    assert.equal(window.__SHELL_INTERNALS__, window.__SHELL__.core);
    assert.ok(Object.isFrozen(window.__SHELL__.core));
  }
});

test('convertFileSrc gives each back end its asset origin', () => {
  const lx = webkitPage(() => Promise.resolve('null')).window.__SHELL__.core;
  const win = webview2Page().window.__SHELL__.core;
  assert.equal(lx.convertFileSrc('/a b/封面#1.png'),
               'asset://localhost/%2Fa%20b%2F%E5%B0%81%E9%9D%A2%231.png');
  assert.equal(win.convertFileSrc('C:\\Steam\\a b.png'),
               'https://asset.localhost/C%3A%5CSteam%5Ca%20b.png');
  assert.equal(win.convertFileSrc('x', 'other'), 'https://other.localhost/x');
});

test('WebKit: calls carry the arguments as JSON text; answers are parsed in the page', async () => {
  const { window, posted } = webkitPage((msg) =>
    msg.cmd === 'fail' ? Promise.reject(new Error('invalid args `appid`'))
                       : Promise.resolve('{"b":1,"a":[2]}'));
  const ok = await window.__SHELL__.core.invoke('get_status');
  assert.deepEqual(Object.keys(ok), ['b', 'a']);
  assert.deepEqual(posted[0], { cmd: 'get_status', args: '{}' });
  await window.__SHELL__.core.invoke('save_selection', { appids: [30, 10, 30] });
  assert.deepEqual(posted[1], { cmd: 'save_selection', args: '{"appids":[30,10,30]}' });
  const err = await settled(window.__SHELL__.core.invoke('fail', {}));
  assert.equal(err.error, 'invalid args `appid`', 'rejections carry the plain text');
});

test('WebView2: answers are matched to their calls by id, in any order', async () => {
  const { window, posted, deliver } = webview2Page();
  const core = window.__SHELL__.core;
  const first = core.invoke('get_status');
  const second = core.invoke('toggle_favorite', { appid: 10 });
  assert.deepEqual(posted, [
    { id: 1, cmd: 'get_status', args: '{}' },
    { id: 2, cmd: 'toggle_favorite', args: '{"appid":10}' },
  ]);
  deliver('{"id":2,"ok":false,"error":"invalid args `appid`"}');
  deliver('{"id":1,"ok":true,"value":{"b":1,"a":[2]}}');
  assert.deepEqual(await settled(second), { error: 'invalid args `appid`' });
  const status = await first;
  assert.deepEqual(Object.keys(status), ['b', 'a']);

  // A null answer, an answer for no pending call, a repeated answer.
  const third = core.invoke('stop_idle');
  deliver('{"id":99,"ok":true,"value":1}');
  deliver({ id: 3, ok: true, value: 'not a string message' });
  deliver('{"id":3,"ok":true,"value":null}');
  deliver('{"id":3,"ok":false,"error":"late"}');
  assert.deepEqual(await settled(third), { value: null });
});

test('WebView2: an answer that is not JSON rejects its own call only', async () => {
  const { window, deliver } = webview2Page();
  const core = window.__SHELL__.core;
  const broken = core.invoke('get_status');
  const other = core.invoke('get_status');
  deliver('{"id":1,"ok":true,"value":{broken');
  deliver('garbage');
  assert.deepEqual(await settled(broken), { error: 'invoke: the answer is not JSON' });
  deliver('{"id":2,"ok":true,"value":[]}');
  assert.deepEqual(await settled(other), { value: [] });
});

test('values JSON cannot carry are rejected in the page, before anything is posted', async () => {
  for (const page of [webkitPage(() => Promise.resolve('null')), webview2Page()]) {
    const core = page.window.__SHELL__.core;
    const cyclic = {};
    cyclic.self = cyclic;
    const cases = [
      [core.invoke(42), 'invoke: the command name must be a string'],
      [core.invoke('get_status', () => 1), 'invoke: the arguments of get_status are not JSON'],
      [core.invoke('get_status', cyclic), /^invoke: the arguments of get_status are not JSON: /],
    ];
    for (const [p, expected] of cases) {
      const r = await settled(p);
      if (expected instanceof RegExp) assert.match(r.error, expected);
      else assert.equal(r.error, expected);
    }
    assert.equal(page.posted.length, 0);
  }
});

test('without the host channel the script defines nothing', () => {
  for (const backEnd of ['linux-webkit', 'windows-webview2']) {
    const window = {};
    vm.runInContext(script(backEnd), vm.createContext({ window, Promise, JSON, Map }));
    assert.equal(window.__SHELL__, undefined, backEnd);
  }
});
