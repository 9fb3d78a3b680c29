// The Linux tray icon as a StatusNotifierItem: the tray on its own
// (tray_probe) and in the real program, against a stand-in
// StatusNotifierWatcher on the private session bus. Run by
// scripts/test.d/shell.sh.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  alive, buildPaths, callTrayItem, clickTrayItem, closeWindow, popupWindows, repoRoot, Sandbox,
  startApp, TRAY_MENU_PATH, TrayProbe, trayItemName, trayItemProperty, trayMenu, waitFor, Watcher,
  trayHelperPaths, windowState, XembedTray,
} from './harness.mjs';

const build = trayHelperPaths(buildPaths());
const env = { ...process.env, NO_AT_BRIDGE: '1' };

// The item's tooltip as [icon name, title, description].
function tooltip(dest) {
  const out = trayItemProperty(dest, 'ToolTip');
  const m = /^\(<\('([^']*)', @a\(iiay\) \[\], '([^']*)', '([^']*)'\)>,\)$/.exec(out);
  assert.ok(m, out);
  return [m[1], m[2], m[3]];
}

// The item's IconPixmap as [{ width, height, bytes }].
function iconPixmaps(dest) {
  const out = trayItemProperty(dest, 'IconPixmap');
  return [...out.matchAll(/\((\d+), (\d+), \[(?:byte )?([^\]]*)\]\)/g)].map((m) => ({
    width: +m[1],
    height: +m[2],
    bytes: Buffer.from(m[3].split(', ').map((b) => Number(b))),
  }));
}

describe('the tray item on its own (stand-in watcher first)', () => {
  let watcher;
  let probe;

  before(async () => {
    watcher = await Watcher.start(build, { env });
    probe = await TrayProbe.start(build, env);
  });

  after(async () => {
    if (probe) await probe.stop();
    if (watcher) await watcher.stop();
  });

  test('registers its well-known name with the watcher; a host then shows it', async () => {
    await waitFor('the registration', () => watcher.registrations().includes(probe.name));
    assert.equal(probe.name, trayItemName(probe.proc.pid));
    await waitFor('the host to be present', () => probe.present());
  });

  test('its properties describe the item', () => {
    const cases = [
      ['Category', "(<'ApplicationStatus'>,)"],
      ['Id', "(<'tarn-wick'>,)"],
      ['Title', "(<'Tarn Wick'>,)"],
      ['Status', "(<'Active'>,)"],
      ['IconName', "(<'tarn-wick'>,)"],
      ['ItemIsMenu', '(<false>,)'],
      ['Menu', `(<objectpath '${TRAY_MENU_PATH}'>,)`],
    ];
    for (const [name, expected] of cases) assert.equal(trayItemProperty(probe.name, name), expected, name);
  });

  test('IconPixmap holds the icon in a few sizes, ARGB in network byte order', () => {
    const pixmaps = iconPixmaps(probe.name);
    assert.deepEqual(pixmaps.map((p) => [p.width, p.height]), [[16, 16], [22, 22], [32, 32], [48, 48], [64, 64]]);
    for (const p of pixmaps) assert.equal(p.bytes.length, p.width * p.height * 4);
    // Against the icon scaled by ImageMagick (RGBA): close, once the alpha
    // byte is moved from the front to the back of each pixel.
    const big = pixmaps.at(-1);
    const ref = spawnSync('convert', [path.join(repoRoot, 'icons/icon.png'), '-resize', '64x64!',
      '-depth', '8', 'rgba:-']).stdout;
    assert.equal(ref.length, big.bytes.length);
    const meanDiff = (order) => {
      let sum = 0;
      for (let i = 0; i < ref.length; i += 4) {
        for (let c = 0; c < 4; c++) sum += Math.abs(big.bytes[i + order[c]] - ref[i + c]);
      }
      return sum / ref.length;
    };
    const asArgb = meanDiff([1, 2, 3, 0]);
    assert.ok(asArgb < 8, `mean difference ${asArgb}`);
    assert.ok(meanDiff([0, 1, 2, 3]) > 3 * asArgb, 'the byte order matters for this icon');
  });

  test('the menu lists the items in order; clicks and Activate choose items', async () => {
    const menu = trayMenu({ dest: probe.name, objectPath: TRAY_MENU_PATH });
    assert.deepEqual(menu.map((i) => [i.label, i.enabled]),
      [['开始挂机', true], ['停止挂机', true], ['打开控制台', true], ['退出', true]]);
    for (const item of menu) clickTrayItem(item.id, { dest: probe.name, objectPath: TRAY_MENU_PATH });
    callTrayItem(probe.name, 'Activate', ['10', '20']);
    callTrayItem(probe.name, 'SecondaryActivate', ['10', '20']);
    // Scrolling over the icon chooses nothing.
    callTrayItem(probe.name, 'Scroll', ['1', 'vertical']);
    await waitFor('six choices', () => probe.chosen().length >= 6);
    await probe.present(); // a round trip after the last call
    assert.deepEqual(probe.chosen(), ['start', 'stop', 'show', 'quit', 'show', 'show']);
  });

  test('the status text becomes the tooltip, each change signalled once', async () => {
    const signalled = watcher.signals('NewToolTip');
    assert.deepEqual(tooltip(probe.name), ['', '', '']);
    probe.send('status Tarn Wick · 挂机中 3 个游戏 01:23:45');
    await waitFor('the tooltip', () => tooltip(probe.name)[1] === 'Tarn Wick · 挂机中 3 个游戏 01:23:45');
    // The same text again changes nothing; clearing it is the next change.
    probe.send('status Tarn Wick · 挂机中 3 个游戏 01:23:45');
    probe.send('status');
    await waitFor('the tooltip to clear', () => tooltip(probe.name)[1] === '');
    await waitFor('the signals', () => watcher.signals('NewToolTip') >= signalled + 2);
    await probe.present();
    assert.equal(watcher.signals('NewToolTip'), signalled + 2);
  });

  test('a greyed-out item is marked in the menu and cannot be chosen', async () => {
    const where = { dest: probe.name, objectPath: TRAY_MENU_PATH };
    const byLabel = (label) => trayMenu(where).find((i) => i.label === label);
    const before = probe.chosen().length;
    probe.send('enable stop 0');
    await waitFor('the item greyed out', () => byLabel('停止挂机').enabled === false);
    clickTrayItem(byLabel('停止挂机').id, where);
    clickTrayItem(byLabel('开始挂机').id, where);
    await waitFor('the other item chosen', () => probe.chosen().length > before);
    probe.send('enable stop 1');
    await waitFor('the item enabled', () => byLabel('停止挂机').enabled === true);
    clickTrayItem(byLabel('停止挂机').id, where);
    await waitFor('the item chosen', () => probe.chosen().length > before + 1);
    assert.deepEqual(probe.chosen().slice(before), ['start', 'stop']);
  });

  test('ContextMenu (a host that leaves the menu to the item) opens the same menu', async () => {
    assert.equal(popupWindows(build).length, 0);
    callTrayItem(probe.name, 'ContextMenu', ['100', '100']);
    const menu = await waitFor('the menu', () => popupWindows(build).find((p) => p.height > 60));
    // Four items of some 20 pixels each.
    assert.ok(menu.height >= 4 * 18 && menu.height < 4 * 60, JSON.stringify(menu));
  });

  test('a watcher that goes and comes back gets the item again', async () => {
    await watcher.stop();
    await waitFor('no host', async () => !(await probe.present()));
    assert.ok(alive(probe.proc.pid));
    // A watcher without a host takes the item, but nothing shows it.
    watcher = await Watcher.start(build, { host: false, env });
    await waitFor('the registration', () => watcher.registrations().includes(probe.name));
    await watcher.waitForLine('the host question', (l) => l === 'property IsStatusNotifierHostRegistered');
    assert.equal(await probe.present(), false);
    watcher.hostStarts();
    await waitFor('the host to be present', () => probe.present());
    await watcher.stop();
    watcher = await Watcher.start(build, { env });
    await waitFor('the registration', () => watcher.registrations().includes(probe.name));
    await waitFor('the host to be present', () => probe.present());
  });
});

describe('the fallback icon in an XEmbed system tray (no watcher)', () => {
  let probe;
  let tray;
  let watcher;

  before(async () => {
    probe = await TrayProbe.start(build, env);
  });

  after(async () => {
    if (probe) await probe.stop();
    if (watcher) await watcher.stop();
    if (tray) await tray.stop();
  });

  test('with no tray host at all the icon is not shown and the tray runs on', async () => {
    assert.equal(await probe.present(), false);
    assert.ok(alive(probe.proc.pid));
  });

  test('a system tray that starts later embeds the icon; a left click chooses 打开控制台 on the release', async () => {
    tray = await XembedTray.start(build, env);
    await tray.waitForLine('the icon to dock', (l) => l === 'docked 1');
    await waitFor('the icon to count as shown', () => probe.present());
    tray.button(1, 'press', 1);
    await sleep(300);
    assert.deepEqual(probe.chosen(), [], 'nothing on the press');
    tray.button(1, 'release', 1);
    await waitFor('the click', () => probe.chosen().length > 0);
    tray.click(1, 1);
    await waitFor('the second click', () => probe.chosen().length > 1);
    assert.deepEqual(probe.chosen(), ['show', 'show']);
  });

  test('the status text shows as the icon\'s tooltip', async () => {
    probe.send('status Tarn Wick · 未开始');
    await probe.present();
    tray.hover(1);
    await waitFor('the tooltip', () => popupWindows(build).length > 0);
  });

  test('a right click opens the menu, whose items choose as in the item\'s menu', async () => {
    const before = probe.chosen().length;
    tray.click(1, 3);
    // The menu holds four items of equal height: the third is 打开控制台.
    const menu = await waitFor('the menu', () => popupWindows(build).find((p) => p.height > 60));
    tray.clickAt(menu.x + menu.width / 2, menu.y + (menu.height * 2.5) / 4, 1);
    await waitFor('the choice', () => probe.chosen().length > before);
    assert.deepEqual(probe.chosen().slice(before), ['show']);
  });

  test('a watcher that appears takes the icon over once a host shows it; when it goes the icon returns', async () => {
    // A watcher without a host: the item registers, the fallback icon stays.
    watcher = await Watcher.start(build, { host: false, env });
    await waitFor('the registration', () => watcher.registrations().includes(probe.name));
    await watcher.waitForLine('the host question', (l) => l === 'property IsStatusNotifierHostRegistered');
    await sleep(300);
    assert.ok(!tray.lines.includes('undocked 1'), tray.lines.join('; '));
    watcher.hostStarts();
    await tray.waitForLine('the fallback icon to leave the tray', (l) => l === 'undocked 1');
    assert.equal(await probe.present(), true);
    await watcher.stop();
    watcher = null;
    // The fallback icon comes back into the tray. Whether GTK then counts it
    // as embedded again hangs on the stand-in tray's second XEmbed handshake,
    // which now and then never completes (seen in about one run in ten), so
    // that is not asserted here; the first docking above asserts it.
    await tray.waitForLine('the fallback icon to come back', (l) => l === 'docked 2');
  });
});

describe('the tray of the program (direct start, watcher later)', () => {
  let box;
  let app;
  let watcher;
  let name;

  before(async () => {
    box = await Sandbox.create(build);
  });

  after(async () => {
    if (app && app.proc.exitCode === null) app.proc.kill('SIGKILL');
    if (watcher) await watcher.stop();
    if (box) await box.cleanup();
  });

  test('without a watcher the program starts and serves its tray menu', async () => {
    app = startApp(build, box.env());
    name = trayItemName(app.proc.pid);
    await waitFor('the window', () => windowState(build).some((w) => w.viewable));
    const menu = await waitFor('the tray menu', () => trayMenu({ dest: name, objectPath: TRAY_MENU_PATH }));
    assert.ok(menu.some((i) => i.label === '打开控制台'), JSON.stringify(menu));
    assert.equal(menu.at(-1).label, '退出');
    assert.ok(alive(app.proc.pid));
  });

  test('a watcher that appears after the start gets the registration', async () => {
    watcher = await Watcher.start(build, { env });
    await waitFor('the registration', () => watcher.registrations().includes(name));
    // Hosts that cannot find the icon by name look in this folder.
    const dir = /^\(<'(.*)'>,\)$/.exec(trayItemProperty(name, 'IconThemePath'))[1];
    assert.ok(fs.existsSync(path.join(dir, 'tarn-wick.png')), dir);
  });

  test('Activate (left click) and SecondaryActivate show the hidden window', async () => {
    for (const method of ['Activate', 'SecondaryActivate']) {
      closeWindow(build);
      await waitFor('the window to hide', () => windowState(build).every((w) => !w.viewable));
      callTrayItem(name, method);
      await waitFor(`${method} to show the window`, () => windowState(build).some((w) => w.viewable));
    }
    assert.equal(windowState(build).length, 1);
  });

  test('退出 in the tray menu ends the program with code 0', async () => {
    const menu = trayMenu({ dest: name, objectPath: TRAY_MENU_PATH });
    clickTrayItem(menu.find((i) => i.label === '退出').id, { dest: name, objectPath: TRAY_MENU_PATH });
    const result = await app.exited;
    assert.deepEqual([result.code, result.signal], [0, null], result.stderr);
  });
});
