// Goals and the schedule in the page: each row's progress, the goals filter,
// the goal dialog from a row's menu, and the schedule windows in the settings
// dialog, against the scripted bridge.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, game } from "./harness.mjs";

const withPage = pageSuite();

const LIB = [game(10, "Alpha"), game(20, "Beta"), game(30, "Gamma"), game(40, "Delta")];

const GOALS = {
  games: {
    20: { targetHours: 20, maxIdleMinutes: 0, idledMinutes: 0, progress: "12.3 / 20 小时", fraction: 0.615, reached: false },
    40: { targetHours: 0, maxIdleMinutes: 90, idledMinutes: 90, progress: "90 / 90 分钟", fraction: 1, reached: true },
  },
};

const SETTINGS = {
  startWithSystem: false,
  startHidden: false,
  resume: false,
  stopAfterMinutes: 0,
  stopAtHours: 0,
  sort: "library",
  scheduleEnabled: false,
  scheduleWindows: [{ days: [1, 2, 3, 4, 5], start: "18:00", end: "23:30" }],
};

async function setAnswer(d, cmd, value) {
  await d.page.evaluate(([c, v]) => (window.__test.answers[c] = { value: v }), [cmd, value]);
}

// What a row shows of its goal.
async function goalShown(d, appid) {
  return d.row(appid).evaluate((row) => ({
    text: row.querySelector(".game-goal").textContent,
    bar: getComputedStyle(row.querySelector(".goal-bar")).display !== "none",
    fill: row.querySelector(".goal-fill").style.transform,
    reached: row.classList.contains("goal-reached"),
  }));
}

test("rows show their goal's progress; get_goals is read only when goalsRevision moves; the goals filter", async () => {
  await withPage({ snapshot: { games: LIB, goalsRevision: 1 }, answers: { get_goals: { value: GOALS } } }, async (d) => {
    assert.deepEqual(await goalShown(d, 20), { text: "12.3 / 20 小时", bar: true, fill: "scaleX(0.615)", reached: false });
    assert.deepEqual(await goalShown(d, 40), { text: "✓ 已达成 90 / 90 分钟", bar: true, fill: "scaleX(1)", reached: true });
    assert.deepEqual(await goalShown(d, 10), { text: "", bar: false, fill: "scaleX(0)", reached: false });
    assert.match(await d.row(20).getAttribute("aria-label"), /目标 12\.3 \/ 20 小时$/);

    await d.tick(5000);
    assert.equal((await d.calls("get_goals")).length, 1, "five polls of the same revision read the goals once");

    await setAnswer(d, "get_goals", { games: { 20: { ...GOALS.games[20], progress: "13.1 / 20 小时", fraction: 0.655 } } });
    await d.pollWith({ games: LIB, goalsRevision: 2 });
    assert.equal((await d.calls("get_goals")).length, 2);
    assert.equal((await goalShown(d, 20)).text, "13.1 / 20 小时");
    assert.deepEqual(await goalShown(d, 40), { text: "", bar: false, fill: "scaleX(0)", reached: false }, "a removed goal leaves its row");

    await d.click("#goalFilterBtn");
    assert.deepEqual(await d.rowIds(), [20]);
    assert.equal(await d.page.getAttribute("#goalFilterBtn", "aria-pressed"), "true");
    assert.equal(await d.text("#matchCount"), "显示 1 / 4");
    // A goal set elsewhere (another revision) joins the filtered list.
    await setAnswer(d, "get_goals", GOALS);
    await d.pollWith({ games: LIB, goalsRevision: 3 });
    assert.deepEqual(await d.rowIds(), [20, 40]);
    await setAnswer(d, "get_goals", { games: {} });
    await d.pollWith({ games: LIB, goalsRevision: 4 });
    assert.equal(await d.emptyLine(), "还没有设了目标的游戏：右键点游戏，选“设置目标…”");
    await d.click("#goalFilterBtn");
    assert.deepEqual(await d.rowIds(), [10, 20, 30, 40]);
  });
});

test("a back end without goalsRevision is never asked for goals", async () => {
  await withPage({ snapshot: { games: LIB } }, async (d) => {
    await d.tick(3000);
    assert.deepEqual(await d.calls("get_goals"), []);
    assert.equal((await goalShown(d, 20)).bar, false);
  });
});

test("the goal dialog: opened from the row menu, checks each field, saves, shows a refusal, clears, Escape sends nothing", async () => {
  const saved = { targetHours: 30, maxIdleMinutes: 0, idledMinutes: 0, progress: "12.3 / 30 小时", fraction: 0.41, reached: false };
  await withPage(
    { snapshot: { games: LIB, goalsRevision: 1 }, answers: { get_goals: { value: GOALS }, set_goal: { value: saved } } },
    async (d) => {
      // Keyboard: the Menu key on a row, down to "设置目标…".
      await d.page.focus("#gamesList");
      await d.press("ArrowDown");
      await d.press("ContextMenu");
      await d.press("ArrowDown");
      await d.press("ArrowDown");
      assert.equal(await d.page.evaluate(() => document.activeElement.textContent), "设置目标…");
      await d.press("Enter");
      assert.equal(await d.display("#goalModal"), "flex");
      assert.equal(await d.text("#goalGame"), "Beta");
      assert.equal(await d.text("#goalProgress"), "当前进度：12.3 / 20 小时");
      assert.equal(await d.focused(), "#goalHours");
      assert.equal(await d.page.inputValue("#goalHours"), "20");
      assert.equal(await d.page.inputValue("#goalMinutes"), "");

      // Wrong fields: each shows its error, nothing is sent, the first wrong one has the focus.
      await d.page.fill("#goalHours", "-2");
      await d.page.fill("#goalMinutes", "1.5");
      await d.press("Enter");
      assert.deepEqual(await d.calls("set_goal"), []);
      assert.equal(await d.text("#goalHoursError"), "目标游戏时长（小时）必须是 0 到 1000000 之间的数");
      assert.equal(await d.text("#goalMinutesError"), "最长挂机（分钟）必须是 0 到 10000000 之间的整数");
      assert.equal(await d.page.getAttribute("#goalHours", "aria-invalid"), "true");
      assert.equal(await d.focused(), "#goalHours");

      // The back end refuses: the dialog stays, with its text.
      await d.page.evaluate(() => (window.__test.answers.set_goal = { rejectWithError: "无法保存设置：磁盘已满" }));
      await d.page.fill("#goalHours", "30");
      await d.page.fill("#goalMinutes", "");
      await d.press("Enter");
      assert.equal(await d.visible("#goalHoursError"), false);
      assert.equal(await d.text("#goalError"), "无法保存设置：磁盘已满");
      assert.equal(await d.display("#goalModal"), "flex");
      assert.equal(await d.page.isDisabled("#goalSave"), false, "save can be tried again");

      // Saved: the dialog closes, the row shows the answer, the list has the focus again.
      await setAnswer(d, "set_goal", saved);
      await d.click("#goalSave");
      assert.deepEqual((await d.calls("set_goal")).map((c) => c.args), [
        { appid: 20, targetHours: 30, maxIdleMinutes: 0 },
        { appid: 20, targetHours: 30, maxIdleMinutes: 0 },
      ]);
      assert.equal(await d.display("#goalModal"), "none");
      assert.equal((await goalShown(d, 20)).text, "12.3 / 30 小时");
      assert.equal(await d.focused(), "#gamesList");

      // Clear: both goals 0; the row's goal goes.
      await d.row(20).click({ button: "right" });
      await d.click("#rowMenu [data-action=goal]");
      await setAnswer(d, "set_goal", { targetHours: 0, maxIdleMinutes: 0, idledMinutes: 4 });
      await d.click("#goalClear");
      assert.deepEqual((await d.calls("set_goal")).at(-1).args, { appid: 20, targetHours: 0, maxIdleMinutes: 0 });
      assert.equal((await goalShown(d, 20)).bar, false);

      // A game without a goal: empty fields, nothing to clear; Escape sends nothing.
      await d.row(30).click({ button: "right" });
      await d.click("#rowMenu [data-action=goal]");
      assert.equal(await d.page.inputValue("#goalHours"), "");
      assert.equal(await d.page.isDisabled("#goalClear"), true);
      assert.equal(await d.visible("#goalProgress"), false);
      await d.page.fill("#goalMinutes", "90");
      await d.press("Escape");
      assert.equal(await d.display("#goalModal"), "none");
      assert.equal((await d.calls("set_goal")).length, 3);
    },
  );
});

test("the schedule in the settings dialog: switch, days, times, a window across midnight, errors, add and remove", async () => {
  await withPage({ snapshot: { games: LIB }, answers: { get_settings: { value: SETTINGS } } }, async (d) => {
    const sent = async () => (await d.calls("set_settings")).map((c) => c.args.settings);
    const win = (i) => d.page.locator(".schedule-window").nth(i);
    await d.click("#settingsBtn");
    assert.equal(await d.page.isChecked("#setSchedule"), false);
    assert.equal(await d.page.locator(".schedule-window").count(), 1);
    assert.deepEqual(
      await win(0).locator(".day-toggle").evaluateAll((bs) => bs.map((b) => b.textContent + (b.getAttribute("aria-pressed") === "true" ? "+" : ""))),
      ["一+", "二+", "三+", "四+", "五+", "六", "日"],
    );
    assert.equal(await win(0).locator("[data-part=start]").inputValue(), "18:00");

    await d.click("#setSchedule");
    assert.deepEqual(await sent(), [{ scheduleEnabled: true }]);

    // Saturday on: sent at once.
    await win(0).locator(".day-toggle", { hasText: "六" }).click();
    await d.settle();
    assert.deepEqual((await sent()).at(-1), { scheduleWindows: [{ days: [1, 2, 3, 4, 5, 6], start: "18:00", end: "23:30" }] });

    // An end before the start crosses midnight and says so.
    await win(0).locator("[data-part=end]").fill("2:00");
    await win(0).locator("[data-part=end]").dispatchEvent("change");
    await d.settle();
    assert.deepEqual((await sent()).at(-1), { scheduleWindows: [{ days: [1, 2, 3, 4, 5, 6], start: "18:00", end: "02:00" }] });
    assert.equal(await win(0).locator(".schedule-note").textContent(), "跨过午夜：到次日 02:00 结束");

    // A wrong time: its error, nothing sent.
    const before = (await sent()).length;
    await win(0).locator("[data-part=start]").fill("25:00");
    await win(0).locator("[data-part=start]").dispatchEvent("change");
    await d.settle();
    assert.equal((await sent()).length, before);
    assert.equal(await win(0).locator(".schedule-note").textContent(), "开始时间应写成 时:分，例如 18:00");
    assert.equal(await win(0).locator("[data-part=start]").getAttribute("aria-invalid"), "true");
    await win(0).locator("[data-part=start]").fill("19:00");
    await win(0).locator("[data-part=start]").dispatchEvent("change");
    await d.settle();
    assert.equal((await sent()).length, before + 1);

    // Add a window (sent with its defaults), remove the first by keyboard.
    await d.click("#scheduleAdd");
    assert.equal(await d.page.locator(".schedule-window").count(), 2);
    assert.equal(await d.page.evaluate(() => document.activeElement.dataset.part), "start", "the new window's start has the focus");
    assert.deepEqual((await sent()).at(-1).scheduleWindows.length, 2);
    await win(0).locator(".schedule-remove").focus();
    await d.press("Enter");
    assert.deepEqual((await sent()).at(-1), { scheduleWindows: [{ days: [1, 2, 3, 4, 5, 6, 7], start: "18:00", end: "23:00" }] });
    assert.equal(await d.page.evaluate(() => document.activeElement.classList.contains("schedule-remove")), true, "the focus stays in the dialog");
    await d.press("Enter");
    assert.deepEqual((await sent()).at(-1), { scheduleWindows: [] });
    assert.equal(await d.focused(), "#scheduleAdd");
    assert.equal(await d.visible("#scheduleEmpty"), true);
    await d.press("Escape");
    assert.equal(await d.display("#settingsModal"), "none");
  });
});

test("a refused schedule keeps what was typed and shows why; reopening shows what holds", async () => {
  await withPage(
    {
      snapshot: { games: LIB },
      answers: { get_settings: { value: SETTINGS }, set_settings: { rejectWithError: "无法保存设置：只读" } },
    },
    async (d) => {
      await d.click("#settingsBtn");
      const start = d.page.locator(".schedule-window [data-part=start]");
      await start.fill("07:00");
      await start.dispatchEvent("change");
      await d.settle();
      assert.equal(await d.text("#settingsError"), "无法保存设置：只读");
      assert.equal(await start.inputValue(), "07:00");
      await d.click("#settingsClose");
      await d.click("#settingsBtn");
      assert.equal(await start.inputValue(), "18:00");
    },
  );
});

test("at the window's minimum size, in light and dark, the new dialogs fit and keep their own colours", async () => {
  const many = { ...SETTINGS, scheduleWindows: Array.from({ length: 5 }, () => SETTINGS.scheduleWindows[0]) };
  await withPage(
    {
      snapshot: { games: LIB, goalsRevision: 1 },
      viewport: { width: 900, height: 600 },
      answers: { get_settings: { value: many }, get_goals: { value: GOALS } },
    },
    async (d) => {
      const fits = (id) =>
        d.page.$eval(id, (modal) => {
          const box = modal.querySelector(".modal-box").getBoundingClientRect();
          const inner = modal.querySelector(".modal-box");
          return {
            inside: box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth,
            noSideScroll: inner.scrollWidth <= inner.clientWidth,
            page: document.documentElement.scrollWidth <= innerWidth,
            bg: getComputedStyle(inner).backgroundColor,
          };
        });
      for (const scheme of ["light", "dark"]) {
        await d.page.emulateMedia({ colorScheme: scheme });
        await d.click("#settingsBtn");
        const s = await fits("#settingsModal");
        assert.deepEqual([s.inside, s.noSideScroll, s.page], [true, true, true], `settings, ${scheme}`);
        await d.press("Escape");
        await d.row(20).click({ button: "right" });
        await d.click("#rowMenu [data-action=goal]");
        const g = await fits("#goalModal");
        assert.deepEqual([g.inside, g.noSideScroll, g.page], [true, true, true], `goal, ${scheme}`);
        assert.equal(g.bg, scheme === "dark" ? "rgb(25, 32, 43)" : "rgb(255, 255, 255)");
        await d.press("Escape");
      }
      // The filter button and the rows' progress stay within the games card.
      const overflow = await d.page.$eval(".games-card", (card) => card.scrollWidth - card.clientWidth);
      assert.equal(overflow, 0);
    },
  );
});

test("an edit made while the schedule is on its way to the back end stays when the answer comes", async () => {
  await withPage(
    { snapshot: { games: LIB }, answers: { get_settings: { value: SETTINGS }, set_settings: { hold: true } } },
    async (d) => {
      const win = (i) => d.page.locator(".schedule-window").nth(i);
      await d.click("#settingsBtn");
      await d.click("#scheduleAdd");
      const [call] = await d.calls("set_settings");
      await win(1).locator("[data-part=start]").fill("25:00");
      await win(1).locator("[data-part=start]").dispatchEvent("change");
      await d.settle();
      await d.release("set_settings", { value: { ...SETTINGS, ...call.args.settings } });
      assert.equal(await d.page.locator(".schedule-window").count(), 2);
      assert.equal(await win(1).locator("[data-part=start]").inputValue(), "25:00");
      assert.equal(await win(1).locator(".schedule-note").textContent(), "开始时间应写成 时:分，例如 18:00");
      // Put right, the window is sent.
      await win(1).locator("[data-part=start]").fill("06:00");
      await win(1).locator("[data-part=start]").dispatchEvent("change");
      await d.settle();
      assert.equal((await d.calls("set_settings")).at(-1).args.settings.scheduleWindows[1].start, "06:00");
    },
  );
});
