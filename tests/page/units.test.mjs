// The page's pure parts, without a browser: search and sort, the virtual
// list's arithmetic, formatting, the run log's delta and the texts.
import { test } from "node:test";
import assert from "node:assert/strict";

import { filterGames, inShownOrder, queryKey, searchKey, sortedLibrary } from "../../public/js/search.js";
import { keepInPlace, rowKeys, rowRange, scrollTopFor, firstIndexInView } from "../../public/js/list_window.js";
import { formatDuration, playtimeText, escapeHtml } from "../../public/js/format.js";
import { logDelta, visibleLogs } from "../../public/js/run_log.js";
import { storeUrl } from "../../public/js/context_menu.js";
import { text } from "../../public/js/texts.js";

const g = (appid, name, playtimeForever = 0) => ({ appid, name, playtimeForever });
const LIB = [g(10, "Zeta", 5), g(20, "alpha", 300), g(30, "Game 10", 0), g(40, "Game 9", 300), g(50, "ＣＳ２ Ｆｕｌｌ", 60)];
const ids = (list) => list.map((x) => x.appid);

test("sort orders: each once over the library, ties in library order, the library itself untouched", () => {
  const last = { 10: 500, 20: 0, 30: 900, 40: 500, 50: 100 };
  const cases = [
    ["library", [10, 20, 30, 40, 50]],
    ["playtime", [20, 40, 50, 10, 30]],
    ["last_played", [30, 10, 40, 50, 20]],
    ["name", [20, 50, 40, 30, 10]],
    ["a later version's order", [10, 20, 30, 40, 50]],
  ];
  for (const [order, want] of cases) {
    const sorted = sortedLibrary(LIB, order, (x) => last[x.appid]);
    assert.deepEqual(ids(sorted.games), want, order);
    assert.deepEqual(sorted.ids, want.map(String), `${order}: keys follow the order`);
  }
  assert.deepEqual(ids(LIB), [10, 20, 30, 40, 50]);
});

test("search: NFKC and lower case on both sides; AppID digits; favourites filter; order kept", () => {
  const sorted = sortedLibrary(LIB, "name");
  const cases = [
    // [typed, only favourites, shown]
    ["", false, [20, 50, 40, 30, 10]],
    ["cs2", false, [50]],
    ["ＣＳ２", false, [50]],
    ["ｆｕｌｌ", false, [50]],
    ["  GAME ", false, [40, 30]],
    ["Ｇａｍｅ　１０", false, [30]],
    ["３", false, [30]],
    ["ｇａｍｅ　９", false, [40]],
    ["game", true, [40]],
    ["", true, [20, 40]],
    ["nothing", false, []],
  ];
  const favs = new Set([20, 40]);
  for (const [typed, onlyFavorites, want] of cases) {
    const shown = filterGames(sorted, { query: queryKey(typed), onlyFavorites, isFavorite: (id) => favs.has(id) });
    assert.deepEqual(ids(shown), want, JSON.stringify(typed));
  }
  assert.equal(searchKey("Ⅻ ｶﾞ"), "xii ガ", "compatibility forms fold too");
});

test("ticked games in the order shown; games outside the library follow", () => {
  const sorted = sortedLibrary(LIB, "playtime");
  assert.deepEqual(inShownOrder(sorted, [10, 999, 40, 20]), [20, 40, 10, 999]);
  assert.deepEqual(inShownOrder(sorted, []), []);
});

test("virtual list arithmetic: drawn range, first row in view, scroll to show a row, keys, keeping a row in place", () => {
  // 64 px rows, 6 px padding, 4 rows overscan.
  const ranges = [
    // [scrollTop, height, count, range]
    [0, 640, 10000, [0, 14]],
    [6 + 64 * 100, 640, 10000, [96, 114]],
    [6 + 64 * 9995, 640, 10000, [9991, 10000]],
    [0, 640, 3, [0, 3]],
    [0, 640, 0, [0, 0]],
  ];
  for (const [top, height, count, want] of ranges) assert.deepEqual(rowRange(top, height, count), want, `${top}`);
  assert.equal(firstIndexInView(6 + 64 * 10 + 1, 100), 11);
  assert.equal(firstIndexInView(0, 100), 0);
  // scrollTopFor: row above the view, below it, in view, first and last.
  assert.equal(scrollTopFor(5, 6 + 64 * 10, 640, 100), 6 + 64 * 5);
  assert.equal(scrollTopFor(30, 0, 640, 100), 6 + 64 * 31 - 640);
  assert.equal(scrollTopFor(3, 0, 640, 100), 0);
  assert.equal(scrollTopFor(0, 500, 640, 100), 0);
  assert.equal(scrollTopFor(99, 0, 640, 100), 6 + 64 * 100 + 6 - 640);
  assert.deepEqual(rowKeys([{ appid: 1 }, { appid: 2 }, { appid: 1 }, { appid: 1 }], 0, 4), ["1", "2", "1/1", "1/2"]);
  assert.equal(keepInPlace(10, 4, 1000), 1000 - 6 * 64);
  assert.equal(keepInPlace(10, 40, 1000), 1000 + 30 * 64);
  assert.equal(keepInPlace(10, 0, 100), 0, "never above the top");
});

test("formatting: durations, play time, escaping", () => {
  const durations = [
    [0, "00:00:00"],
    [-5, "00:00:00"],
    [NaN, "00:00:00"],
    [999, "00:00:00"],
    [3723000, "01:02:03"],
    [100 * 3600000, "100:00:00"],
  ];
  for (const [ms, want] of durations) assert.equal(formatDuration(ms), want, String(ms));
  const played = [
    [0, ""],
    [undefined, ""],
    [1, "已玩 0.1 小时"],
    [90, "已玩 1.5 小时"],
    [6000, "已玩 100 小时"],
  ];
  for (const [minutes, want] of played) assert.equal(playtimeText(minutes), want, String(minutes));
  assert.equal(escapeHtml(`<a href="x">'&`), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;");
});

test("run log: what a new poll adds and drops; entries cleared from view", () => {
  const e = (n) => ({ time: n, message: "m" + n });
  const list = (from, to) => Array.from({ length: to - from }, (_, i) => e(from + i));
  assert.deepEqual(logDelta(list(0, 5), list(0, 5)), { drop: 0, from: 5 });
  assert.deepEqual(logDelta(list(0, 5), list(0, 7)), { drop: 0, from: 5 });
  assert.deepEqual(logDelta(list(0, 5), list(2, 8)), { drop: 2, from: 3 }, "bounded log: old ones left");
  assert.equal(logDelta(list(0, 5), list(10, 12)), null, "nothing in common: drawn anew");
  assert.equal(logDelta(list(0, 5), [e(0), e(9)]), null);
  assert.deepEqual(visibleLogs(list(0, 5), null), list(0, 5));
  assert.deepEqual(visibleLogs(list(0, 5), e(2)), list(3, 5));
  assert.deepEqual(visibleLogs(list(10, 15), e(2)), list(10, 15), "the mark left: all is newer");
});

test("texts: parameters filled; the store page address", () => {
  assert.equal(text("matchCount", { shown: "123", total: "10,000" }), "显示 123 / 10,000");
  assert.equal(text("gamesCount", { total: 3, installed: 1 }), "共 3 个游戏（已安装 1）");
  assert.equal(text("no such id"), "no such id");
  assert.equal(storeUrl(570), "https://store.steampowered.com/app/570/");
});
