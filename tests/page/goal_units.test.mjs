// The pure parts of goals and the schedule, without a browser: what a row
// shows of a goal, the goals filter, the goal dialog's checks, the reading of
// get_goals only when its revision moves, and the schedule's windows.
import { test } from "node:test";
import assert from "node:assert/strict";

import { createGoals, goalEntry, readGoals } from "../../public/js/goals.js";
import { readGoalForm } from "../../public/js/goal_dialog.js";
import { filterGames, queryKey, sortedLibrary } from "../../public/js/search.js";
import { rowLabel } from "../../public/js/game_list.js";
import { draftOf, parseClock, readSchedule, readWindow } from "../../public/js/schedule_settings.js";

test("get_goals entries: progress, fraction capped to 0..1, reached fills the bar, entries without a goal left out", () => {
  const answer = {
    games: {
      10: { targetHours: 20, maxIdleMinutes: 0, idledMinutes: 3, progress: "12.3 / 20 小时", fraction: 0.615, reached: false },
      20: { targetHours: 0, maxIdleMinutes: 90, progress: "90 / 90 分钟", fraction: 1.7, reached: true },
      30: { targetHours: 5, progress: "6 / 5 小时", fraction: 0.4, reached: true },
      40: { targetHours: 1, fraction: -2 },
      50: { targetHours: 0, maxIdleMinutes: 0, idledMinutes: 40 },
      60: "not an entry",
      "7x": { targetHours: 1 },
      "-5": { targetHours: 1 },
      80: { targetHours: "20", maxIdleMinutes: 30.9, fraction: NaN },
    },
  };
  const goals = readGoals(answer);
  assert.deepEqual([...goals.keys()], [10, 20, 30, 40, 80]);
  const cases = [
    // [appid, progress, fraction, reached]
    [10, "12.3 / 20 小时", 0.615, false],
    [20, "90 / 90 分钟", 1, true],
    [30, "6 / 5 小时", 1, true],
    [40, "", 0, false],
    [80, "", 0, false],
  ];
  for (const [appid, progress, fraction, reached] of cases) {
    const g = goals.get(appid);
    assert.deepEqual([g.progress, g.fraction, g.reached], [progress, fraction, reached], String(appid));
  }
  assert.deepEqual([goals.get(80).targetHours, goals.get(80).maxIdleMinutes], [0, 30], "a text is no target");
  for (const bad of [null, 7, [], { games: null }, { games: [1, 2] }, {}]) {
    assert.equal(readGoals(bad).size, 0, JSON.stringify(bad));
  }
  assert.equal(goalEntry({ targetHours: 0, maxIdleMinutes: 0 }), null);
});

test("the goals filter keeps the sorted order and combines with the favourites filter and the search", () => {
  const lib = [10, 20, 30, 40].map((appid) => ({ appid, name: "Game " + appid }));
  const sorted = sortedLibrary(lib, "library");
  const withGoal = new Set([20, 40]);
  const favs = new Set([10, 40]);
  const cases = [
    // [query, onlyFavorites, onlyGoals, shown]
    ["", false, true, [20, 40]],
    ["", true, true, [40]],
    ["20", false, true, [20]],
    ["30", false, true, []],
    ["", false, false, [10, 20, 30, 40]],
  ];
  for (const [typed, onlyFavorites, onlyGoals, want] of cases) {
    const shown = filterGames(sorted, {
      query: queryKey(typed),
      onlyFavorites,
      isFavorite: (id) => favs.has(id),
      onlyGoals,
      hasGoal: (id) => withGoal.has(id),
    });
    assert.deepEqual(
      shown.map((g) => g.appid),
      want,
      JSON.stringify([typed, onlyFavorites, onlyGoals]),
    );
  }
});

test("a row's label names its goal's progress, and a reached goal as reached", () => {
  const base = { name: "Dota", appid: 570, installed: true, isFav: false, played: "", idling: false };
  assert.equal(rowLabel(base), "Dota，AppID 570，已安装");
  assert.equal(rowLabel({ ...base, goalText: "12.3 / 20 小时" }), "Dota，AppID 570，已安装，目标 12.3 / 20 小时");
  assert.equal(
    rowLabel({ ...base, goalText: "20 / 20 小时", reached: true }),
    "Dota，AppID 570，已安装，目标已达成 20 / 20 小时",
  );
});

test("goal dialog: what the two fields give, and each wrong field's own error", () => {
  const HOURS = "目标游戏时长（小时）必须是 0 到 1000000 之间的数";
  const MINUTES = "最长挂机（分钟）必须是 0 到 10000000 之间的整数";
  const cases = [
    // [hours, minutes, goal | errors]
    ["20", "90", { targetHours: 20, maxIdleMinutes: 90 }],
    ["12.5", "", { targetHours: 12.5, maxIdleMinutes: 0 }],
    ["", "", { targetHours: 0, maxIdleMinutes: 0 }],
    [" 0 ", "0", { targetHours: 0, maxIdleMinutes: 0 }],
    [".5", "  ", { targetHours: 0.5, maxIdleMinutes: 0 }],
    ["１２．５", "９０", { targetHours: 12.5, maxIdleMinutes: 90 }],
    ["12。5", "", { targetHours: 12.5, maxIdleMinutes: 0 }],
    ["1000000", "10000000", { targetHours: 1000000, maxIdleMinutes: 10000000 }],
    ["1000000.1", "", { hours: HOURS }],
    ["-3", "", { hours: HOURS }],
    ["1e3", "", { hours: HOURS }],
    ["abc", "", { hours: HOURS }],
    ["", "90.5", { minutes: MINUTES }],
    ["", "-1", { minutes: MINUTES }],
    ["", "10000001", { minutes: MINUTES }],
    ["x", "y", { hours: HOURS, minutes: MINUTES }],
  ];
  for (const [hours, minutes, want] of cases) {
    const read = readGoalForm({ hours, minutes });
    const label = JSON.stringify([hours, minutes]);
    if ("targetHours" in want) assert.deepEqual(read, { ok: true, goal: want }, label);
    else assert.deepEqual(read, { ok: false, errors: want }, label);
  }
});

// A scripted get_goals: answers are released by the test, in any order.
function scriptedGoals() {
  const pending = [];
  const store = createGoals({
    invoke: (cmd) => {
      assert.equal(cmd, "get_goals");
      return new Promise((resolve, reject) => pending.push({ resolve, reject }));
    },
    onChange: () => changes++,
  });
  let changes = 0;
  const flush = () => new Promise((r) => setImmediate(r));
  return { store, pending, flush, changes: () => changes };
}

const answerWith = (appid, progress) => ({ games: { [appid]: { targetHours: 20, progress, fraction: 0.5 } } });

test("goals are read once per revision; a stale answer never overwrites a newer one; a failed read is tried again", async () => {
  const { store, pending, flush, changes } = scriptedGoals();
  store.sync({ idling: true });
  assert.equal(pending.length, 0, "a back end without goalsRevision is never asked");

  store.sync({ goalsRevision: 1 });
  store.sync({ goalsRevision: 1 });
  assert.equal(pending.length, 1, "the same revision is read once");
  pending[0].resolve(answerWith(10, "1 / 20 小时"));
  await flush();
  assert.equal(store.of(10).progress, "1 / 20 小时");
  assert.equal(changes(), 1);
  store.sync({ goalsRevision: 1 });
  assert.equal(pending.length, 1, "polls with the same revision read nothing");

  // Two revisions in flight; the older answer arrives last and is dropped.
  store.sync({ goalsRevision: 2 });
  store.sync({ goalsRevision: 3 });
  assert.equal(pending.length, 3);
  pending[2].resolve(answerWith(10, "3 / 20 小时"));
  await flush();
  pending[1].resolve(answerWith(10, "2 / 20 小时"));
  await flush();
  assert.equal(store.of(10).progress, "3 / 20 小时");

  // The same goals again: no redraw.
  store.sync({ goalsRevision: 4 });
  pending[3].resolve(answerWith(10, "3 / 20 小时"));
  await flush();
  assert.equal(changes(), 2);

  // A failed read: the next poll, same revision, asks again.
  store.sync({ goalsRevision: 5 });
  pending[4].reject(new Error("busy"));
  await flush();
  store.sync({ goalsRevision: 5 });
  assert.equal(pending.length, 6);
  pending[5].resolve({ games: {} });
  await flush();
  assert.equal(store.of(10), null);
  assert.equal(changes(), 3);
});

test("a set_goal answer replaces that game's goal; an answer without a goal removes it", () => {
  const { store, changes } = scriptedGoals();
  store.take(10, { targetHours: 20, maxIdleMinutes: 0, progress: "0 / 20 小时", fraction: 0, reached: false });
  assert.equal(store.has(10), true);
  store.take(10, { targetHours: 0, maxIdleMinutes: 0, idledMinutes: 12 });
  assert.equal(store.has(10), false);
  store.take(10, null);
  assert.equal(changes(), 2, "removing what is not there changes nothing");
});

test("schedule: clock times, each window's own errors, and the windows that cross midnight", () => {
  const clocks = [
    ["18:00", 1080],
    ["8:05", 485],
    ["00:00", 0],
    ["23:59", 1439],
    ["１８：３０", 1110],
    [" 07:30 ", 450],
    ["24:00", null],
    ["12:60", null],
    ["1800", null],
    ["18:0", null],
    ["", null],
    ["-1:00", null],
  ];
  for (const [typed, want] of clocks) assert.equal(parseClock(typed), want, JSON.stringify(typed));

  const windows = [
    // [days, start, end, result]
    [[1, 2, 3, 4, 5], "18:00", "23:30", { window: { days: [1, 2, 3, 4, 5], start: "18:00", end: "23:30" }, note: "" }],
    [[7, 6], "22:00", "6:00", { window: { days: [6, 7], start: "22:00", end: "06:00" }, note: "跨过午夜：到次日 06:00 结束" }],
    [[1], "09:00", "09:00", { window: { days: [1], start: "09:00", end: "09:00" }, note: "开始与结束相同：从 09:00 挂到次日 09:00" }],
    [[1], "23:00", "00:00", { window: { days: [1], start: "23:00", end: "00:00" }, note: "跨过午夜：到次日 00:00 结束" }],
    [[], "18:00", "23:00", { errors: { days: "至少选一天" } }],
    [[3], "25:00", "23:00", { errors: { start: "开始时间应写成 时:分，例如 18:00" } }],
    [[3], "18:00", "晚上", { errors: { end: "结束时间应写成 时:分，例如 23:30" } }],
  ];
  for (const [days, start, end, want] of windows) {
    const read = readWindow({ days, start, end });
    const label = JSON.stringify([days, start, end]);
    if (want.window) assert.deepEqual(read, { ok: true, ...want }, label);
    else assert.deepEqual(read, { ok: false, ...want }, label);
  }

  // settings.json's windows as the form edits them, and back.
  const saved = [{ days: [5, 1, 9], start: "18:00", end: "23:30" }, { days: [6, 7], start: "22:00", end: "02:00" }];
  const drafts = saved.map(draftOf);
  assert.deepEqual(drafts[0].days, [1, 5], "unknown days are left out, the rest in week order");
  assert.deepEqual(readSchedule(drafts), [
    { days: [1, 5], start: "18:00", end: "23:30" },
    { days: [6, 7], start: "22:00", end: "02:00" },
  ]);
  assert.equal(readSchedule([...drafts, { days: [1], start: "x", end: "01:00" }]), null, "one wrong window holds back all");
  assert.deepEqual(readSchedule([]), []);
  assert.deepEqual(draftOf(null), { days: [], start: "", end: "" });
});
