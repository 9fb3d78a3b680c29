// The page's keyboard paths once in the real window (WebKitGTK under
// WebKitWebDriver, keys sent as WebDriver key actions): Tab into the game
// list, arrows, Space and F on its rows, and a dialog that keeps the focus
// inside and gives it back on Escape. The choices reach config.json.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { alive, buildPaths, Driver, Sandbox, waitFor } from '../shell/harness.mjs';

const build = buildPaths();
const WAIT = { timeout: 20000, interval: 100 };
const KEY = {
  Tab: '\uE004', Enter: '\uE007', Escape: '\uE00C', Space: '\uE00D', End: '\uE010', Home: '\uE011',
  ArrowUp: '\uE013', ArrowDown: '\uE015', Shift: '\uE008',
};

describe('keyboard paths in the real window (WebDriver)', () => {
  let box;
  let driver;
  let s;

  // Presses the keys one after the other (a "Shift+Tab" entry holds Shift).
  async function press(...keys) {
    const actions = [];
    for (const k of keys) {
      const parts = k.split('+').map((p) => KEY[p] ?? p);
      for (const p of parts) actions.push({ type: 'keyDown', value: p });
      for (const p of [...parts].reverse()) actions.push({ type: 'keyUp', value: p });
    }
    await s.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await s.cmd('DELETE', '/actions');
  }
  const focused = () => s.execute(`const a = document.activeElement;
    return a && a.id ? '#' + a.id : (a ? a.tagName : null);`);
  const active = () => s.execute(`return document.getElementById('gamesList').getAttribute('aria-activedescendant');`);
  const config = () => {
    try {
      return JSON.parse(fs.readFileSync(path.join(box.home, '.local/share/Tarn Wick/config.json'), 'utf8'));
    } catch {
      return null;
    }
  };

  before(async () => {
    box = await Sandbox.create(build);
    driver = await Driver.start({ env: box.env() });
    s = await driver.newSession(build.exe);
    await waitFor('the two game rows', async () =>
      (await s.execute(`return document.querySelectorAll('#gamesList .game-item').length;`)) === 2, WAIT);
  });

  after(async () => {
    const pid = s?.pid;
    if (s) await s.close().catch(() => {});
    if (driver) await driver.stop();
    if (pid && alive(pid)) process.kill(pid, 'SIGKILL');
    if (box) await box.cleanup();
  });

  test('Tab into the list; arrows, Space and F work its rows', async () => {
    await s.execute(`document.getElementById('refreshGamesBtn').focus();`);
    await press('Tab');
    assert.equal(await focused(), '#gamesList');
    assert.equal(await active(), 'game-10');
    await press('ArrowDown');
    assert.equal(await active(), 'game-20');
    await press('Space');
    assert.equal(await s.execute(`return document.getElementById('game-20').getAttribute('aria-selected') === 'true';`), true);
    assert.equal(await s.execute(`return document.getElementById('selectedCount').textContent;`), '已选 1 个');
    await press('f');
    await waitFor('the favourite in config.json', () => config()?.favorites?.[0] === 20, WAIT);
    assert.equal(await s.execute(`return document.querySelector('#game-20 .fav-btn').textContent;`), '★');
    await press('Home');
    assert.equal(await active(), 'game-10');
    await press('End', 'ArrowUp');
    assert.equal(await active(), 'game-10');
    assert.equal(await focused(), '#gamesList');
    await waitFor('the selection in config.json', () => config()?.selected?.[0] === 20, WAIT);
    assert.deepEqual(config().selected, [20]);
  });

  test('a dialog takes the focus, keeps Tab inside and gives the focus back on Escape', async () => {
    await s.execute(`document.getElementById('clearDataBtn').focus();`);
    await press('Enter');
    assert.equal(await s.execute(`return document.getElementById('clearDataModal').style.display;`), 'flex');
    assert.equal(await focused(), '#clearDataCancel');
    const seen = [];
    for (let i = 0; i < 4; i++) {
      await press(i % 2 ? 'Shift+Tab' : 'Tab');
      seen.push(await focused());
    }
    for (let i = 0; i < 3; i++) {
      await press('Tab');
      seen.push(await focused());
    }
    assert.ok(seen.every((f) => f === '#clearDataCancel' || f === '#clearDataOk'), seen.join(' '));
    await press('Escape');
    assert.equal(await s.execute(`return document.getElementById('clearDataModal').style.display;`), 'none');
    assert.equal(await focused(), '#clearDataBtn');
    // Nothing was cleared.
    assert.deepEqual(config().favorites, [20]);
  });
});
