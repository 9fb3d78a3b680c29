// The game list with a large library (only the rows in view exist), the
// poll that leaves out an unchanged library, and the page-level faults:
// layout at the one-column threshold and at the window's size, clearing
// before the first poll, and ticks that a reload must not lose.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, bigLibrary, game, T0 } from "./harness.mjs";

const withPage = pageSuite();

const N = 10000;
const BIG = bigLibrary(N);
const ROW = 64;

// Rows as drawn: AppID and top edge relative to the list's scrolled content.
function drawnRows(d) {
  return d.page.$eval("#gamesList", (list) => {
    const base = list.getBoundingClientRect().top - list.scrollTop;
    return [...list.querySelectorAll(".game-item")].map((r) => ({
      appid: Number(r.dataset.appid),
      top: Math.round(r.getBoundingClientRect().top - base),
      height: r.getBoundingClientRect().height,
    }));
  });
}

// Scrolls the list and waits for its scroll event (the page's clock is
// paused, so no timer or animation frame can serve).
async function scrollList(d, top) {
  await d.page.$eval(
    "#gamesList",
    (list, y) =>
      new Promise((resolve) => {
        const from = list.scrollTop;
        list.addEventListener("scroll", resolve, { once: true });
        list.scrollTop = y;
        if (list.scrollTop === from) resolve();
      }),
    top,
  );
  await d.settle();
}

test("10,000 games: only the rows in view exist, at their true place, with a scroller of the full height", async () => {
  await withPage({ snapshot: { games: BIG } }, async (d) => {
    const geometry = () =>
      d.page.$eval("#gamesList", (l) => ({ scrollHeight: l.scrollHeight, clientHeight: l.clientHeight }));
    const { scrollHeight, clientHeight } = await geometry();
    assert.equal(scrollHeight, N * ROW + 12, "64 px per row plus the list's padding");

    const check = async (top) => {
      await scrollList(d, top);
      const rows = await drawnRows(d);
      const first = rows[0].top;
      // Consecutive games in library order, each 64 px below the last.
      rows.forEach((r, k) => {
        const i = (r.appid - 10) / 10;
        assert.equal(r.top, 6 + i * ROW, `row ${r.appid} at scrollTop ${top}`);
        assert.equal(r.height, ROW);
        if (k > 0) assert.equal(r.appid, rows[k - 1].appid + 10);
      });
      // Every row in view is there; at most a few rows beyond each edge.
      assert.ok(first <= Math.max(top, 6), `first drawn row ${first} starts above ${top}`);
      assert.ok(rows.at(-1).top + ROW >= Math.min(top + clientHeight, scrollHeight - 6));
      assert.ok(rows.length <= Math.ceil(clientHeight / ROW) + 10, `${rows.length} rows drawn`);
      return rows;
    };
    await check(0);
    const middle = await check(320000 + 17);
    assert.equal(await d.row(middle[0].appid).locator(".game-name").textContent(), `Game ${(middle[0].appid - 10) / 10}`);
    await check(scrollHeight - clientHeight);

    // Covers were asked for only for rows that were drawn.
    const converted = await d.page.evaluate(() => window.__test.converted.length);
    assert.ok(converted > 0 && converted < 100, `${converted} cover URLs made`);
    // The empty-state line replaces the rows and they come back.
    await d.type("#searchInput", "nothing like this");
    assert.equal(await d.emptyLine(), "没有匹配的游戏");
    assert.deepEqual(await d.rowIds(), []);
    await d.type("#searchInput", "");
    assert.equal(await d.emptyLine(), null);
    assert.ok((await d.rowIds()).length > 0);
  });
});

test("a star click keeps the scroll position and the row under the pointer, and gives the list the focus on that row", async () => {
  await withPage({ snapshot: { games: BIG, favorites: [50010] } }, async (d) => {
    await scrollList(d, 5000 * ROW + 30);
    const before = await drawnRows(d);
    const target = before[6].appid;
    const star = d.row(target).locator(".fav-btn");
    const box = await star.boundingBox();
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const scrollTop = () => d.page.$eval("#gamesList", (l) => l.scrollTop);
    const top0 = await scrollTop();

    await d.page.mouse.click(at.x, at.y);
    await d.settle();
    assert.equal(await star.textContent(), "★");
    assert.equal(await scrollTop(), top0);
    assert.deepEqual(await drawnRows(d), before, "every row kept its place");
    const under = await d.page.evaluate(
      ({ x, y }) => document.elementFromPoint(x, y).closest(".game-item").dataset.appid,
      at,
    );
    assert.equal(Number(under), target);
    assert.equal(await d.focused(), "#gamesList");
    assert.equal(await d.page.getAttribute("#gamesList", "aria-activedescendant"), `game-${target}`);
    assert.equal(await d.ticked(target), false, "the star did not tick the row");

    // Ticking and select-all redraw in place as well.
    await d.click(`#gamesList .game-item[data-appid="${before[8].appid}"] .game-name`);
    await d.click("#selectAllBtn");
    assert.equal(await scrollTop(), top0);
    assert.equal(await d.text("#selectedCount"), `已选 ${N} 个`);
    assert.equal(await d.page.locator("#gamesList .game-item:not(.selected)").count(), 0);
  });
});

test("search on 10,000 games filters by name and AppID; the list's height follows", async () => {
  await withPage({ snapshot: { games: BIG } }, async (d) => {
    // The scrolled content (the list itself keeps a minimum height).
    const height = () => d.page.$eval("#gamesList", (l) => l.firstElementChild.getBoundingClientRect().height);
    const cases = [
      { q: "1234", expect: BIG.filter((g) => g.name.includes("1234") || String(g.appid).includes("1234")) },
      { q: "game 999", expect: BIG.filter((g) => g.name.toLowerCase().includes("game 999")) },
      { q: "99990", expect: [BIG[9998]] },
    ];
    for (const c of cases) {
      await d.type("#searchInput", c.q);
      const ids = c.expect.map((g) => g.appid);
      assert.equal(await height(), ids.length * ROW + 12, c.q);
      const rows = await d.rowIds();
      assert.deepEqual(rows, ids.slice(0, rows.length), c.q);
      assert.equal(await d.page.getAttribute("#gamesList .game-item", "aria-setsize"), String(ids.length));
    }
  });
});

test("text from an input method is searched for once, when the composition ends", async () => {
  const games = [game(10, "Alpha"), game(20, "游戏 One"), game(30, "Beta")];
  await withPage({ snapshot: { games } }, async (d) => {
    await d.page.focus("#searchInput");
    const cdp = await d.context.newCDPSession(d.page);
    await d.page.evaluate(() => {
      window.__renders = 0;
      new MutationObserver(() => window.__renders++).observe(document.getElementById("gamesList"), {
        childList: true,
        subtree: true,
        attributes: true,
      });
    });
    for (const text of ["y", "yo", "you", "youx"]) {
      await cdp.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
      await d.settle();
      assert.equal(await d.page.inputValue("#searchInput"), text);
      assert.deepEqual(await d.rowIds(), [10, 20, 30], `while composing "${text}"`);
    }
    assert.equal(await d.page.evaluate(() => window.__renders), 0);
    await cdp.send("Input.insertText", { text: "游戏" });
    await d.settle();
    assert.equal(await d.page.inputValue("#searchInput"), "游戏");
    assert.deepEqual(await d.rowIds(), [20]);
  });
});

test("the poll tells which library it holds; an answer without the list keeps it", async () => {
  const v1 = [game(10, "A"), game(20, "B")];
  const v2 = [game(10, "A"), game(30, "C", { installed: false })];
  await withPage({ snapshot: { games: v1, gamesRevision: 7 } }, async (d) => {
    await d.tick(2000);
    const revs = (await d.calls("get_status")).map((c) => c.args.gamesRevision);
    assert.deepEqual(revs, [0, 7, 7]);
    assert.deepEqual(await d.rowIds(), [10, 20], "answers without games keep the list");
    assert.equal(await d.text("#gamesCount"), "共 2 个游戏（已安装 2）");
    await d.pollWith({ games: v2, gamesRevision: 8 });
    assert.deepEqual(await d.rowIds(), [10, 30]);
    assert.equal(await d.text("#gamesCount"), "共 2 个游戏（已安装 1）");
    await d.tick(1000);
    assert.equal((await d.calls("get_status")).at(-1).args.gamesRevision, 8);
  });
});

test("确认清除 before the first poll: the poll's saved sets do not come back", async () => {
  await withPage({ statusMode: "hold" }, async (d) => {
    await d.click("#clearDataBtn");
    await d.click("#clearDataOk");
    const saved = { games: bigLibrary(5), selected: [10, 20], favorites: [30] };
    await d.releaseStatus([saved]);
    await d.setStatusMode("answer");
    await d.pollWith(saved);
    assert.deepEqual(await d.rowIds(), [10, 20, 30, 40, 50]);
    assert.equal(await d.text("#selectedCount"), "已选 0 个");
    assert.equal(await d.page.locator("#gamesList .game-item[aria-selected=true]").count(), 0);
    assert.equal(await d.page.locator("#gamesList .fav-btn.is-fav").count(), 0);
  });
});

test("a tick still waiting for its save is sent when the page goes away", async () => {
  await withPage({ snapshot: { games: bigLibrary(5) } }, async (d) => {
    await d.click(`#gamesList .game-item[data-appid="30"] .game-name`);
    await d.tick(100);
    assert.equal((await d.calls("save_selection")).length, 0);
    await d.page.reload();
    await d.settle();
    assert.deepEqual(await d.calls("save_selection"), [{ cmd: "save_selection", args: { appids: [30] } }]);
  });
});

// The count has a box of its own size (so that a tick lays out nothing
// else): whatever the number, its text shows whole, ends at the foot's
// right edge and leaves the foot as high as it was.
test("the selected count shows whole at the foot's right edge, from 0 to six digits", async () => {
  const measure = (d) =>
    d.page.evaluate(() => {
      const count = document.getElementById("selectedCount");
      const foot = count.closest(".card-foot");
      const range = document.createRange();
      range.selectNodeContents(count);
      const text = range.getBoundingClientRect();
      const box = count.getBoundingClientRect();
      const footBox = foot.getBoundingClientRect();
      return {
        text: count.textContent,
        clipped: text.left < box.left - 0.5 || text.right > box.right + 0.5,
        rightGap: footBox.right - parseFloat(getComputedStyle(foot).paddingRight) - text.right,
        footHeight: footBox.height,
      };
    });
  let first = null;
  for (const n of [0, 7, 10000, 123456]) {
    const selected = Array.from({ length: n }, (_, i) => 10 + i * 10);
    await withPage({ snapshot: { games: bigLibrary(3), selected }, viewport: { width: 900, height: 760 } }, async (d) => {
      const m = await measure(d);
      assert.equal(m.text, `已选 ${n} 个`);
      assert.equal(m.clipped, false, `${n}: text inside its box`);
      assert.ok(Math.abs(m.rightGap) < 1, `${n}: ends at the foot's right edge (gap ${m.rightGap})`);
      first ??= m;
      assert.equal(m.footHeight, first.footHeight, `${n}: foot height`);
    });
  }
});

test("one column below 900 px only: 899, 900 and 901", async () => {
  await withPage({ snapshot: { games: BIG } }, async (d) => {
    const columns = () => d.page.$eval(".grid", (g) => getComputedStyle(g).gridTemplateColumns.split(" ").length);
    for (const [width, expected] of [
      [899, 1],
      [900, 2],
      [901, 2],
    ]) {
      await d.page.setViewportSize({ width, height: 760 });
      assert.equal(await columns(), expected, `${width} px`);
    }
  });
});

test("the page fits a 1120 x 760 window: only the list and the log scroll", async () => {
  const logs = Array.from({ length: 120 }, (_, i) => ({ time: T0 + i * 1000, message: `已开始挂机 AppID ${i}` }));
  const states = {
    library: { games: BIG, logs },
    idling: { games: BIG, logs, idling: true, idleStartedAt: T0, idleApps: BIG.slice(0, 3), heartbeatCount: 4 },
    "steam closed": {
      games: BIG,
      logs,
      steamRunning: false,
      idleApps: BIG.slice(0, 2),
      idleError: "Steam 客户端已关闭，请重新打开",
    },
  };
  for (const [name, snapshot] of Object.entries(states)) {
    await withPage({ snapshot, viewport: { width: 1120, height: 760 } }, async (d) => {
      await d.tick(1000);
      const m = await d.page.evaluate(() => {
        const doc = document.scrollingElement;
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const scrolls = (id) => {
          const e = document.getElementById(id);
          return e.scrollHeight > e.clientHeight && getComputedStyle(e).overflowY === "auto";
        };
        return {
          pageOverflow: doc.scrollHeight - doc.clientHeight,
          header: document.querySelector(".header").getBoundingClientRect().top,
          footer: document.querySelector(".footer").getBoundingClientRect().bottom,
          list: scrolls("gamesList"),
          log: scrolls("logList"),
          listHeight: box("gamesList").height,
        };
      });
      assert.equal(m.pageOverflow, 0, `${name}: no page scrollbar`);
      assert.ok(m.header >= 0 && m.footer <= 760, `${name}: header and footer in view`);
      assert.ok(m.list && m.log, `${name}: the list and the log scroll`);
      assert.ok(m.listHeight >= 3 * ROW, `${name}: the list shows at least three rows`);
    });
  }
});
