// Goals and the schedule through the real window: a goal set in the page's
// goal dialog reaches settings.json and comes back as the row's progress; the
// schedule switch and a window set in the settings dialog are kept in
// settings.json. Run by scripts/test.d/shell.sh.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { buildPaths, Driver, Sandbox, waitFor } from './harness.mjs';

const build = buildPaths();

describe('goals and schedule in the real window (WebDriver)', () => {
  let box;
  let driver;
  let session;
  let settingsFile;

  const readSettings = () => {
    try {
      return JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
    } catch {
      return {};
    }
  };
  const page = (script, ...args) => session.execute(script, ...args);

  before(async () => {
    box = await Sandbox.create(build);
    settingsFile = path.join(box.home, '.local/share/Tarn Wick/settings.json');
    // The texts checked here are the Chinese ones: the system speaks Chinese.
    driver = await Driver.start({ env: box.env({ TARN_WICK_LANGUAGE: 'zh-CN' }) });
    session = await driver.newSession(build.exe);
    await waitFor('the library in the list', () => page(
      `return document.querySelector('#gamesList .game-item[data-appid="10"]') !== null;`), { timeout: 20000 });
  });

  after(async () => {
    if (session) await session.close().catch(() => {});
    if (driver) await driver.stop();
    if (box) await box.cleanup();
  });

  test('a goal set in the dialog is kept in settings.json and shown in its row', async () => {
    const status = await session.invoke('get_status', {});
    assert.equal(status.ok, true);
    assert.equal(typeof status.value.goalsRevision, 'number', 'get_status carries goalsRevision');

    // The row's menu, "设置目标…", 20 hours, saved with Enter.
    await page(`
      const row = document.querySelector('#gamesList .game-item[data-appid="10"]');
      const box = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 40, clientY: box.top + 10 }));
      document.querySelector('#rowMenu [data-action=goal]').click();`);
    assert.equal(await page(`return document.getElementById('goalModal').style.display;`), 'flex');
    assert.equal(await page(`return document.activeElement.id;`), 'goalHours');
    await page(`
      const input = document.getElementById('goalHours');
      input.value = '20';
      document.getElementById('goalForm').requestSubmit();`);
    await waitFor('the dialog to close', () => page(`return document.getElementById('goalModal').style.display === 'none';`));

    const kept = readSettings();
    assert.equal(kept.games?.['10']?.targetHours, 20, 'settings.json holds the target');
    const shown = await waitFor('the row to show the goal', () => page(`
      const t = document.querySelector('#gamesList .game-item[data-appid="10"] .game-goal').textContent;
      return t.endsWith('/ 20 小时') ? t : false;`));
    assert.match(shown, /^\d+(\.\d)? \/ 20 小时$/);

    // The goals filter shows that game alone.
    await page(`document.getElementById('goalFilterBtn').click();`);
    const rows = await page(`return [...document.querySelectorAll('#gamesList .game-item')].map((r) => r.dataset.appid);`);
    assert.deepEqual(rows, ['10']);
    await page(`document.getElementById('goalFilterBtn').click();`);

    // A wrong value is refused in the dialog; the back end is not asked.
    await page(`
      const row = document.querySelector('#gamesList .game-item[data-appid="20"]');
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 40 }));
      document.querySelector('#rowMenu [data-action=goal]').click();
      document.getElementById('goalMinutes').value = '-5';
      document.getElementById('goalForm').requestSubmit();`);
    assert.equal(await page(`return document.getElementById('goalMinutesError').textContent;`),
      '最长挂机（分钟）必须是 0 到 10000000 之间的整数');
    assert.equal(readSettings().games?.['20'], undefined);
    await page(`document.getElementById('goalCancel').click();`);

    // Clearing the goal removes it from the row.
    await page(`
      const row = document.querySelector('#gamesList .game-item[data-appid="10"]');
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 40 }));
      document.querySelector('#rowMenu [data-action=goal]').click();
      document.getElementById('goalClear').click();`);
    await waitFor('the goal to leave the row', () => page(
      `return document.querySelector('#gamesList .game-item[data-appid="10"] .game-goal').textContent === '';`));
    assert.equal(readSettings().games?.['10']?.targetHours ?? 0, 0);
  });

  test('the schedule switch and a window across midnight are kept in settings.json', async () => {
    await page(`document.getElementById('settingsBtn').click();`);
    await page(`document.getElementById('scheduleAdd').click();`);
    await page(`
      const end = document.querySelector('.schedule-window:last-child [data-part=end]');
      end.value = '02:00';
      end.dispatchEvent(new Event('change', { bubbles: true }));`);
    await page(`document.getElementById('setSchedule').click();`);
    const kept = await waitFor('settings.json to hold the schedule', () => {
      const s = readSettings();
      return s.scheduleEnabled === true && Array.isArray(s.scheduleWindows) && s.scheduleWindows.length > 0 ? s : false;
    });
    assert.deepEqual(kept.scheduleWindows.at(-1), { days: [1, 2, 3, 4, 5, 6, 7], start: '18:00', end: '02:00' });
    assert.equal(await page(`return document.querySelector('.schedule-window:last-child .schedule-note').textContent;`),
      '跨过午夜：到次日 02:00 结束');
    assert.equal(await page(`return document.getElementById('settingsError').style.display;`), 'none');
  });
});
