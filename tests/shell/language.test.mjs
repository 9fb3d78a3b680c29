// The real window in English: the settings dialog switches the language of
// the running program without a restart; then the library, a start and a
// stop, and a failure read in English. Screenshots of the main view and of
// the dialogs (the goal dialog and the settings' schedule among them), in
// Chinese and in English, at the smallest window size and at 1.25x and 1.5x text,
// with every text that overflows its box or the window listed, go to
// build/screenshots/english/ (the suite prints the folder).
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { buildPaths, Driver, repoRoot, Sandbox, waitFor } from './harness.mjs';

const build = buildPaths();
const shotDir = path.join(process.env.TW_SCREENSHOT_DIR || path.join(repoRoot, 'build/screenshots'), 'english');
const HAN = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/;

// The page's text with the given text scale: every element's font size
// times `factor`, as the webview's text-only zoom draws it (boxes keep
// their sizes in pixels, text grows). 1 puts the page's own sizes back.
const SCALE_TEXT = `
  const factor = arguments[0];
  const all = [...document.querySelectorAll('*')];
  for (const el of all) el.style.removeProperty('font-size');
  if (factor !== 1) {
    const sizes = all.map((el) => parseFloat(getComputedStyle(el).fontSize));
    all.forEach((el, i) => el.style.setProperty('font-size', sizes[i] * factor + 'px', 'important'));
  }
  return true;`;

// Shown elements whose content is wider or taller than their box (outside
// a scroller, and not cut with an ellipsis by design) or that reach past
// the window's sides.
const OVERFLOWS = `
  const out = [];
  const name = (el) => el.id ? '#' + el.id : el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.split(' ').join('.') : '');
  for (const el of document.querySelectorAll('body *')) {
    if (el.getClientRects().length === 0) continue;
    const cs = getComputedStyle(el);
    if (cs.visibility === 'hidden' || el.closest('.sr-only')) continue;
    const scroller = /auto|scroll/.test(cs.overflowX + cs.overflowY) || el.closest('.games-list, .log-list');
    if (!scroller && cs.textOverflow !== 'ellipsis' && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1) {
      out.push(name(el) + ' is ' + el.scrollWidth + ' px wide in a ' + el.clientWidth + ' px box');
    }
    if (!scroller && cs.overflowY === 'visible' && el.clientHeight > 0 && el.scrollHeight > el.clientHeight + 2) {
      out.push(name(el) + ' is ' + el.scrollHeight + ' px tall in a ' + el.clientHeight + ' px box');
    }
    const r = el.getBoundingClientRect();
    if (!el.closest('.games-list, .log-list') && (r.right > innerWidth + 0.5 || r.left < -0.5)) {
      out.push(name(el) + ' reaches past the window (' + Math.round(r.left) + '..' + Math.round(r.right) + ')');
    }
  }
  return out;`;

describe('the window in English (WebDriver)', () => {
  let box;
  let driver;
  let session;
  const $text = (id) => session.execute(`return document.getElementById(arguments[0]).textContent;`, id);
  const click = (selector) => session.execute(`document.querySelector(arguments[0]).click();`, selector);
  // A screenshot of what is painted: after the next frames (a resize or a
  // dialog shows only then).
  const screenshot = async (name) => {
    await session.executeAsync(`requestAnimationFrame(() => requestAnimationFrame(arguments[0]));`);
    return session.screenshot(path.join(shotDir, name));
  };

  before(async () => {
    box = await Sandbox.create(build);
    // The system speaks Chinese; the user chooses English in the dialog.
    driver = await Driver.start({ env: box.env({ TARN_WICK_LANGUAGE: 'zh-CN' }) });
    session = await driver.newSession(build.exe);
    await waitFor('the first poll', () => session.execute(
      `return document.getElementById('gamesCount').textContent.startsWith('共 2 个游戏');`));
  });

  after(async () => {
    if (session) await session.close().catch(() => {});
    if (driver) await driver.stop();
    if (box) await box.cleanup();
  });

  test('the settings dialog switches the running program to English, without a reload', async () => {
    assert.equal(await session.execute(`return document.documentElement.lang;`), 'zh-CN');
    // The Chinese window at the smallest size, to compare with; nothing
    // overflows in Chinese either.
    assert.deepEqual(await checkViews('zh'), []);
    await session.execute(`window.__samePage = true;`);
    await click('#settingsBtn');
    await session.execute(`
      const select = document.getElementById('setLanguage');
      select.value = 'en';
      select.dispatchEvent(new Event('change'));`);
    await waitFor('the page in English', async () => (await $text('settingsTitle')) === 'Settings');
    assert.equal(await session.execute(`return document.documentElement.lang;`), 'en');
    assert.equal(await session.execute(`return window.__samePage === true;`), true, 'no reload');
    const settings = (await session.invoke('get_settings')).value;
    assert.equal(settings.language, 'en');
    assert.equal(settings.uiLanguage, 'en');
    assert.equal((await session.invoke('get_status')).value.uiLanguage, 'en');
    await click('#settingsClose');
  });

  test('the library in English', async () => {
    await waitFor('the count in English', async () => (await $text('gamesCount')) === '2 games (2 installed)');
    const rows = await session.execute(`
      return [...document.querySelectorAll('#gamesList .game-item')].map((r) =>
        [r.querySelector('.game-name').textContent, r.querySelector('.game-meta').textContent]);`);
    assert.deepEqual(rows.sort(), [['Fixture Game', 'AppID 10 Installed'], ['Second Game', 'AppID 20 Installed']]);
    assert.equal(await $text('steamBadgeText'), 'Steam ready');
    assert.equal(await $text('selectedCount'), '0 selected');
  });

  test('start and stop in English; the run log writes its new lines in English', async () => {
    await click('#gamesList .game-item[data-appid="10"]');
    assert.equal(await $text('selectedCount'), '1 selected');
    await click('#startBtn');
    await waitFor('idling', async () => (await $text('statusTitle')) === 'Idling', { timeout: 20000 });
    assert.equal(await $text('statusSubtitle'), 'The games count as running');
    assert.equal(await $text('stopBtn'), '■ Stop idling');
    assert.equal(await $text('statGames'), '1');
    await screenshot('idling.png');
    await click('#stopBtn');
    await waitFor('stopped', async () => (await $text('statusTitle')) === 'Not idling', { timeout: 20000 });
    const lines = (await session.invoke('get_status')).value.logs.map((l) => l.message);
    const written = lines.slice(-2);
    assert.equal(written.length, 2, JSON.stringify(lines));
    for (const line of written) assert.doesNotMatch(line, HAN, `a line written after the switch: ${line}`);
  });

  // The settings dialog scrolled to its schedule, with two windows: one
  // across midnight and one with a wrong time, so that both kinds of line
  // under a window show.
  async function openSchedule() {
    await click('#settingsBtn');
    // One step at a time: each valid window is sent, and the answer is
    // waited for before the next edit.
    const step = (script) => session.executeAsync(`
      const windows = document.getElementById('scheduleWindows');
      const edit = (input, value) => {
        input.value = value;
        input.dispatchEvent(new Event('change', { bubbles: true }));
      };
      ${script}
      setTimeout(arguments[0], 300);`);
    const count = () => session.execute(`return document.getElementById('scheduleWindows').children.length;`);
    if ((await count()) === 0) {
      await step(`document.getElementById('scheduleAdd').click();`);
      await step(`edit(windows.lastChild.querySelector('[data-part=end]'), '02:00');`);
    }
    // A second window (saved as added), its start made wrong each time:
    // a wrong time is not saved, and the dialog opens with what holds.
    if ((await count()) === 1) await step(`document.getElementById('scheduleAdd').click();`);
    await step(`edit(windows.lastChild.querySelector('[data-part=start]'), '25:00');`);
    await session.execute(`document.getElementById('scheduleAdd').scrollIntoView({ block: 'end' });`);
    assert.deepEqual(await session.execute(`
      return [...document.querySelectorAll('#scheduleWindows .schedule-note')].map((n) => n.classList.contains('setting-error'));`),
    [false, true], 'a window across midnight and a wrong one');
  }

  // The goal dialog of a game, from its row's menu, with a wrong field.
  async function openGoal() {
    await session.execute(`
      const row = document.querySelector('#gamesList .game-item[data-appid="10"]');
      const r = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 10 }));
      document.querySelector('#rowMenu [data-action="goal"]').click();
      document.getElementById('goalHours').value = '-1';
      document.getElementById('goalSave').click();`);
    await waitFor('the goal dialog', () => session.execute(
      `return document.getElementById('goalModal').style.display !== 'none';`));
  }

  // Screenshots of the main view and the dialogs (the settings twice: at
  // its top and at its schedule) at the smallest window, at 1, 1.25 and
  // 1.5 times the text; the overflows found.
  async function checkViews(label) {
    const rect = (await session.cmd('POST', '/window/rect', { width: 900, height: 600 })).value;
    assert.deepEqual([rect.width, rect.height], [900, 600]);
    const views = [
      ['main', null, null],
      ['clear', '#clearDataBtn', '#clearDataCancel'],
      ['uninstall', '#uninstallBtn', '#uninstallCancel'],
      ['settings', '#settingsBtn', '#settingsClose'],
      ['schedule', openSchedule, '#settingsClose'],
      ['goal', openGoal, '#goalCancel'],
    ];
    const found = [];
    for (const factor of [1, 1.25, 1.5]) {
      await session.execute(SCALE_TEXT, factor);
      for (const [view, open, close] of views) {
        if (typeof open === 'function') await open();
        else if (open) await click(open);
        const file = await screenshot(`${label}-${view}-900x600-text${factor}.png`);
        for (const what of await session.execute(OVERFLOWS)) found.push(`${path.basename(file)}: ${what}`);
        if (close) await click(close);
      }
    }
    await session.execute(SCALE_TEXT, 1);
    console.log(`# screenshots of the English window: ${shotDir}`);
    return found;
  }

  test('nothing overflows or is cut: the main view and the dialogs at the smallest window, at 1, 1.25 and 1.5 times the text', async () => {
    assert.deepEqual(await checkViews('steam'), []);
  });

  test('a failure reads in English: the Steam client closes while idling', async () => {
    await click('#startBtn');
    await waitFor('idling', async () => (await $text('statusTitle')) === 'Idling', { timeout: 20000 });
    // The engine notices the client at its next watch step (every 2 s).
    box.steamProcess.kill('SIGKILL');
    const error = await waitFor('the warning', () => session.execute(`
      const box = document.getElementById('idleError');
      return box.style.display !== 'none' && box.textContent;`), { timeout: 20000 });
    assert.equal(error, 'The Steam client has closed. Open it again');
    assert.equal(await $text('steamBadgeText'), 'Steam not running');
    assert.equal(await session.execute(`return document.querySelector('#steamAlert h3').textContent;`),
      'The Steam client is not running or not logged in');
    // The alert takes room of its own: the views again, with it.
    assert.deepEqual(await checkViews('no-steam'), []);
  });
});
