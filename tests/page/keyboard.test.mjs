// The page by keyboard and for screen readers: tab order, the list as a
// listbox, the dialogs' focus handling and the polite status announcements.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, bigLibrary, game, T0 } from "./harness.mjs";

const withPage = pageSuite();

const N = 500;
const BIG = bigLibrary(N);

// The list's keyboard state: the active row as named to assistive
// technology, and whether it is drawn with a ring.
function listState(d) {
  return d.page.$eval("#gamesList", (list) => {
    const id = list.getAttribute("aria-activedescendant");
    const row = id ? document.getElementById(id) : null;
    return {
      active: row ? Number(row.dataset.appid) : null,
      ring: row ? getComputedStyle(row).boxShadow !== "none" : false,
      inView: row
        ? row.getBoundingClientRect().top >= list.getBoundingClientRect().top - 1 &&
          row.getBoundingClientRect().bottom <= list.getBoundingClientRect().bottom + 1
        : false,
    };
  });
}

test("Tab reaches every control in order, each with a visible focus ring", async () => {
  await withPage({ snapshot: { games: BIG } }, async (d) => {
    await d.page.focus("#searchInput");
    const order = ["#searchInput"];
    for (let i = 0; i < 11; i++) {
      await d.press("Tab");
      order.push(await d.focused());
      if (order.at(-1) !== "#gamesList") {
        const outline = await d.page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
        assert.notEqual(outline, "none", `${order.at(-1)} shows a focus ring`);
      }
    }
    assert.deepEqual(order, [
      "#searchInput",
      "#sortSelect",
      "#favFilterBtn",
      "#goalFilterBtn",
      "#refreshGamesBtn",
      "#gamesList",
      "#selectAllBtn",
      "#selectNoneBtn",
      "#startBtn",
      "#clearLogBtn",
      "#logList",
      "#clearDataBtn",
    ]);
    await d.press("Tab");
    assert.equal(await d.focused(), "#uninstallBtn");
  });
});

test("the list by keyboard: arrows, Page Up/Down, Home/End, Space ticks and F stars", async () => {
  await withPage({ snapshot: { games: BIG } }, async (d) => {
    await d.page.focus("#refreshGamesBtn");
    await d.press("Tab");
    assert.equal(await d.focused(), "#gamesList");
    assert.equal((await listState(d)).active, 10, "the first row in view becomes active");

    await d.press("ArrowDown");
    await d.press("ArrowDown");
    let s = await listState(d);
    assert.deepEqual(s, { active: 30, ring: true, inView: true });
    await d.press("ArrowUp");
    assert.equal((await listState(d)).active, 20);

    await d.press(" ");
    assert.equal(await d.ticked(20), true);
    assert.equal(await d.row(20).getAttribute("aria-selected"), "true");
    assert.equal(await d.text("#selectedCount"), "已选 1 个");
    await d.press("f");
    assert.deepEqual(await d.calls("toggle_favorite"), [{ cmd: "toggle_favorite", args: { appid: 20 } }]);
    assert.equal(await d.row(20).locator(".fav-btn").textContent(), "★");
    assert.equal(await d.focused(), "#gamesList", "the focus stays on the list");

    const perPage = await d.page.$eval("#gamesList", (l) => Math.floor(l.clientHeight / 64));
    await d.press("PageDown");
    s = await listState(d);
    assert.equal(s.active, 20 + perPage * 10);
    assert.ok(s.inView);
    await d.press("End");
    s = await listState(d);
    assert.deepEqual(s, { active: N * 10, ring: true, inView: true });
    await d.press("ArrowDown");
    assert.equal((await listState(d)).active, N * 10, "the last row stays active");
    await d.press("PageUp");
    assert.equal((await listState(d)).active, (N - perPage) * 10);
    await d.press("Home");
    s = await listState(d);
    assert.deepEqual(s, { active: 10, ring: true, inView: true });
    assert.equal(await d.page.$eval("#gamesList", (l) => l.scrollTop), 0);

    // Space on the list never scrolls the page or the list.
    await d.press("End");
    await d.press(" ");
    assert.equal(await d.ticked(N * 10), true);
    await d.tick(300);
    assert.deepEqual((await d.calls("save_selection")).at(-1).args, { appids: [20, N * 10] });
  });
});

test("a clicked star gives the list the focus on its row; the keys then work from there", async () => {
  await withPage({ snapshot: { games: BIG } }, async (d) => {
    await d.click(`#gamesList .game-item[data-appid="30"] .fav-btn`);
    assert.equal(await d.focused(), "#gamesList");
    assert.equal(await d.row(30).locator(".fav-btn").textContent(), "★");
    assert.equal((await listState(d)).active, 30);
    await d.press("f");
    assert.equal(await d.row(30).locator(".fav-btn").textContent(), "☆", "F on the row toggles it back");
    assert.equal(await d.ticked(30), false);
    await d.press("ArrowDown");
    assert.equal((await listState(d)).active, 40);
  });
});

test("rows are options named by the game, its AppID and its state; the box and the star are pictures only", async () => {
  const games = [game(730, "Counter-Strike 2"), game(570, "Dota 2", { installed: false })];
  await withPage({ snapshot: { games, selected: [570], favorites: [730] } }, async (d) => {
    assert.equal(await d.page.getAttribute("#gamesList", "role"), "listbox");
    assert.equal(await d.page.getAttribute("#gamesList", "aria-multiselectable"), "true");
    const options = await d.page.locator("#gamesList").getByRole("option").evaluateAll((rows) =>
      rows.map((r) => ({
        label: r.getAttribute("aria-label"),
        selected: r.getAttribute("aria-selected"),
        pos: r.getAttribute("aria-posinset") + "/" + r.getAttribute("aria-setsize"),
      })),
    );
    assert.deepEqual(options, [
      { label: "Counter-Strike 2，AppID 730，已安装，已收藏", selected: "false", pos: "1/2" },
      { label: "Dota 2，AppID 570，未安装", selected: "true", pos: "2/2" },
    ]);
    for (const id of [570, 730]) {
      assert.equal(await d.row(id).locator(".fav-btn").getAttribute("aria-hidden"), "true");
      assert.equal(await d.row(id).locator(".check").getAttribute("aria-hidden"), "true");
    }
    assert.equal(await d.page.getByRole("textbox", { name: "搜索游戏名称 / AppID" }).count(), 1);
    await d.click("#favFilterBtn");
    assert.equal(await d.page.getAttribute("#favFilterBtn", "aria-pressed"), "true");
  });
});

test("dialogs take the focus, keep Tab inside, close on Escape and give the focus back", async () => {
  await withPage({ snapshot: { games: BIG } }, async (d) => {
    const cases = [
      { opener: "#clearDataBtn", modal: "#clearDataModal", label: "清除本地设置", inside: ["#clearDataCancel", "#clearDataOk"], before: "#logList" },
      { opener: "#uninstallBtn", modal: "#uninstallModal", label: "完全卸载 Tarn Wick", inside: ["#uninstallConfirm", "#uninstallCancel"], before: "#clearDataBtn" },
    ];
    for (const c of cases) {
      await d.page.focus(c.opener);
      await d.press("Enter");
      assert.equal(await d.display(c.modal), "flex");
      const dialog = d.page.getByRole("dialog", { name: c.label });
      assert.equal(await dialog.getAttribute("aria-modal"), "true");
      assert.equal(await d.focused(), c.inside[0], "the dialog takes the focus");
      const seen = [];
      for (let i = 0; i < 6; i++) {
        await d.press("Tab");
        seen.push(await d.focused());
      }
      assert.ok(
        seen.every((f) => c.inside.includes(f) || f === "#clearDataOk" || f === "#uninstallOk"),
        `Tab stays in the dialog: ${seen}`,
      );
      assert.ok(!seen.includes("#uninstallBtn") && !seen.includes("#clearDataBtn"));
      await d.page.focus(c.inside[0]);
      await d.press("Shift+Tab");
      assert.notEqual(await d.focused(), c.opener, "Shift+Tab wraps inside as well");
      assert.ok(await d.page.$eval(c.modal, (m) => m.contains(document.activeElement)));
      await d.press("Escape");
      assert.equal(await d.display(c.modal), "none");
      assert.equal(await d.focused(), c.opener, "the focus is back on the opener");
      // The page behind is usable again.
      await d.press("Shift+Tab");
      assert.equal(await d.focused(), c.before);
    }
    // With the box ticked, Tab passes the confirm button too.
    await d.page.focus("#uninstallBtn");
    await d.press("Enter");
    await d.press(" ");
    assert.equal(await d.page.isDisabled("#uninstallOk"), false);
    await d.press("Tab");
    await d.press("Tab");
    assert.equal(await d.focused(), "#uninstallOk");
    await d.press("Tab");
    assert.equal(await d.focused(), "#uninstallConfirm");
    await d.click("#uninstallCancel");
    assert.equal(await d.focused(), "#uninstallBtn");
    assert.deepEqual(await d.commandCalls(), []);
  });
});

test("status changes are announced politely", async () => {
  await withPage({ snapshot: { games: BIG } }, async (d) => {
    const live = d.page.locator("#liveStatus");
    assert.equal(await live.getAttribute("aria-live"), "polite");
    assert.equal(await live.textContent(), "", "the first poll's state is not announced");
    const steps = [
      [{ idling: true, idleStartedAt: T0, idleApps: BIG.slice(0, 2) }, "已开始挂机，2 个游戏"],
      [{ idling: false }, "已停止挂机"],
      [{ steamRunning: false, idleError: "Steam 客户端已关闭，请重新打开" }, "Steam 未运行。Steam 客户端已关闭，请重新打开"],
      [{ steamRunning: true }, "Steam 已就绪"],
    ];
    for (const [fields, said] of steps) {
      await d.pollWith({ games: BIG, ...fields });
      assert.equal(await live.textContent(), said);
    }
    await d.pollWith({ games: BIG });
    assert.equal(await live.textContent(), "Steam 已就绪", "an unchanged poll says nothing new");
  });
});
