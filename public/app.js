// Tarn Wick console page: draws the status snapshot that get_status returns
// once a second and sends every user action as one command over the shell's
// invoke bridge. No framework, no build step: the parts are ES modules under
// js/, each loaded from the page's own origin.
import { connectBridge, errorText } from "./js/bridge.js";
import { copyText, createContextMenu } from "./js/context_menu.js";
import { makeDialog } from "./js/dialogs.js";
import { createGameList } from "./js/game_list.js";
import { createGoalDialog } from "./js/goal_dialog.js";
import { createGoals } from "./js/goals.js";
import { startPolling } from "./js/polling.js";
import { inShownOrder } from "./js/search.js";
import { createRunLog } from "./js/run_log.js";
import { createScheduleSettings } from "./js/schedule_settings.js";
import { createSelection } from "./js/selection.js";
import { createSettings } from "./js/settings.js";
import { createStatusView } from "./js/status.js";
import { setText } from "./js/dom.js";
import { formatNumber } from "./js/format.js";
import { applyPageLanguage } from "./js/page_language.js";
import { setLanguage, text } from "./js/texts.js";

const { invoke, previewMode, coverUrl } = connectBridge(window);

const $ = (id) => document.getElementById(id);
const el = {};
for (const id of [
  "steamBadge", "steamBadgeText", "steamAlert", "gamesCount", "searchInput", "favFilterBtn",
  "refreshGamesBtn", "gamesList", "selectAllBtn", "selectNoneBtn", "selectedCount", "statusIcon",
  "statusTitle", "statusSubtitle", "idleError", "statDuration", "statGames", "statHeartbeat",
  "statLastHb", "currentGames", "startBtn", "stopBtn", "clearLogBtn", "logList", "clearDataBtn",
  "uninstallBtn", "footerSep", "clearDataModal", "clearDataCancel", "clearDataOk", "uninstallModal",
  "uninstallConfirm", "uninstallCancel", "uninstallOk", "uninstallProgramFiles",
  "uninstallPackageNote", "liveStatus", "settingsBtn", "settingsModal", "settingsClose",
  "settingsError", "setStartWithSystem", "setStartHidden", "settingsNoTray", "setResume",
  "setStopHours", "setStopMinutes", "setStopAtHours", "sortSelect", "playtimeInfo",
  "matchCount", "sortError", "rowMenu", "logNewBtn", "setLanguage", "goalFilterBtn", "goalModal",
  "goalGame", "goalProgress", "goalForm", "goalHours", "goalHoursError", "goalMinutes",
  "goalMinutesError", "goalError", "goalSave", "goalClear", "goalCancel", "setSchedule",
  "scheduleWindows", "scheduleAdd", "scheduleEmpty",
]) {
  el[id] = $(id);
}
el.page = document.querySelector(".container");

// ---- Parts ------------------------------------------------------------------

// Set on the first poll: the saved sets are handed over once, so that later
// polls cannot undo unsaved ticks.
let restored = false;
// The revision of the game list held here (0: none yet). get_status leaves
// the list out of its answer while it is still current.
let gamesRevision = 0;
let search = "";
let onlyFavorites = false;
// The games idling now (AppIDs, in the order started), from the last poll.
let idling = [];
// The last snapshot drawn (null: none yet).
let lastSnapshot = null;

const selection = createSelection({
  invoke,
  countNode: el.selectedCount,
  onFavoritesChanged: () => gameList.render(),
});

// The games' goals, read again only when the snapshot's goalsRevision
// moves. The rows in view show the new progress in place; with the goals
// filter on, the shown games may change too.
const goals = createGoals({
  invoke,
  onChange: () => {
    if (gameList.onlyGoals()) gameList.render();
    else gameList.redrawRows();
  },
});

const gameList = createGameList({
  list: el.gamesList,
  countNode: el.gamesCount,
  coverUrl,
  selection,
  isIdling: (appid) => idling.includes(appid),
  goalOf: goals.of,
  onTick: (appid) => {
    selection.toggle(appid);
    gameList.redrawRow(appid);
  },
  onFavorite: (appid) => selection.toggleFavorite(appid),
  onMenu: (appid, x, y) => rowMenu.open(appid, x, y),
  onShownChange: showMatchCount,
});

// "显示 12 / 10,000" beside the search box while a search or the favourites
// filter leaves games out of the list.
function showMatchCount(shownCount, total) {
  const filtering = search.trim() !== "" || onlyFavorites || gameList.onlyGoals();
  const value = filtering && total > 0
    ? text("matchCount", { shown: formatNumber(shownCount), total: formatNumber(total) })
    : "";
  setText(el.matchCount, value);
}

// Starts or stops one game and leaves the others as they are: a start
// names the games idling now first, so that they count against Steam's
// limit before the added one.
async function toggleIdle(appid) {
  if (idling.includes(appid)) {
    await invoke("stop_idle", { appids: [appid] });
  } else {
    await invoke("start_idle", { appids: [...idling, appid] });
  }
  poller.now();
}

async function copyId(appid) {
  const ok = await copyText(String(appid));
  el.liveStatus.textContent = text(ok ? "copied" : "copyFailed", { appid });
}

const rowMenu = createContextMenu({
  menu: el.rowMenu,
  list: el.gamesList,
  actions: {
    isIdling: (appid) => idling.includes(appid),
    isFavorite: selection.isFavorite,
    toggleIdle,
    toggleFavorite: (appid) => selection.toggleFavorite(appid),
    setGoal: (appid) => goalDialog.open(appid),
    copyId,
  },
});

const settings = createSettings({
  el,
  invoke,
  onSortChanged: () => {
    gameList.setOrder(settings.sort());
    gameList.render({ toTop: true });
  },
  onPlaytime: () => {
    gameList.playtimeChanged();
    gameList.render();
  },
  onLanguage: (lang) => useLanguage(lang),
  onShow: (values, how) => schedule.show(values, how),
});
const schedule = createScheduleSettings({ el, change: (fields) => settings.change(fields) });
gameList.setOrder(settings.sort(), settings.lastPlayed);

const runLog = createRunLog({ box: el.logList, newButton: el.logNewBtn });
const statusView = createStatusView(el);

// ---- List controls ----------------------------------------------------------

el.selectAllBtn.addEventListener("click", () => {
  selection.selectAll(gameList.shown().map((g) => g.appid));
  gameList.render();
});

el.selectNoneBtn.addEventListener("click", () => {
  selection.clear();
  gameList.render();
});

// Text from an input method is searched for once the composition ends, not
// at every composing step.
let composing = false;
function applySearch() {
  if (el.searchInput.value === search) return;
  search = el.searchInput.value;
  gameList.setQuery(search);
  gameList.render({ toTop: true });
}
el.searchInput.addEventListener("compositionstart", () => (composing = true));
el.searchInput.addEventListener("compositionend", () => {
  composing = false;
  applySearch();
});
el.searchInput.addEventListener("input", (event) => {
  if (composing || event.isComposing) return;
  applySearch();
});
// ArrowDown goes on into the list; Escape empties the box.
el.searchInput.addEventListener("keydown", (event) => {
  if (event.isComposing || composing || event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.key === "ArrowDown") {
    event.preventDefault();
    gameList.enter();
  } else if (event.key === "Escape" && el.searchInput.value !== "") {
    event.preventDefault();
    el.searchInput.value = "";
    applySearch();
  }
});

function showFavFilter() {
  setText(el.favFilterBtn, onlyFavorites ? text("favFilterOn") : text("favFilterOff"));
}

el.favFilterBtn.addEventListener("click", () => {
  onlyFavorites = !onlyFavorites;
  el.favFilterBtn.classList.toggle("active", onlyFavorites);
  showFavFilter();
  el.favFilterBtn.setAttribute("aria-pressed", String(onlyFavorites));
  gameList.setOnlyFavorites(onlyFavorites);
  gameList.render({ toTop: true });
});

function showGoalFilter() {
  setText(el.goalFilterBtn, gameList.onlyGoals() ? text("goalFilterOn") : text("goalFilterOff"));
}

el.goalFilterBtn.addEventListener("click", () => {
  const on = !gameList.onlyGoals();
  el.goalFilterBtn.classList.toggle("active", on);
  el.goalFilterBtn.setAttribute("aria-pressed", String(on));
  gameList.setOnlyGoals(on);
  showGoalFilter();
  gameList.render({ toTop: true });
});

el.refreshGamesBtn.addEventListener("click", async () => {
  const btn = el.refreshGamesBtn;
  btn.disabled = true;
  btn.textContent = text("refreshBusy");
  await invoke("refresh_games", {});
  btn.disabled = false;
  btn.textContent = text("refresh");
});

// ---- Idle control -----------------------------------------------------------

// The ticked games go in the order shown, so that Steam's limit keeps the
// first ones of the list, as its message says.
el.startBtn.addEventListener("click", async () => {
  const appids = inShownOrder(gameList.sorted(), selection.selected());
  if (appids.length === 0) {
    alert(text("selectFirst"));
    return;
  }
  const btn = el.startBtn;
  btn.disabled = true;
  btn.textContent = text("startBusy");
  await invoke("start_idle", { appids });
  btn.disabled = false;
  btn.textContent = text("start");
});

el.stopBtn.addEventListener("click", async () => {
  el.stopBtn.disabled = true;
  await invoke("stop_idle", {});
  el.stopBtn.disabled = false;
});

el.clearLogBtn.addEventListener("click", () => runLog.clear());

// ---- Dialogs ----------------------------------------------------------------

const clearDataDialog = makeDialog(el.clearDataModal, el.clearDataCancel, el.page);
const uninstallDialog = makeDialog(el.uninstallModal, el.uninstallCancel, el.page);
const settingsDialog = makeDialog(el.settingsModal, el.settingsClose, el.page);
const goalDialog = createGoalDialog({
  el,
  dialog: makeDialog(el.goalModal, el.goalCancel, el.page),
  invoke,
  goals,
  gameOf: (appid) => gameList.gameOf(appid),
});

el.settingsBtn.addEventListener("click", () => settings.openDialog(settingsDialog));

el.clearDataBtn.addEventListener("click", () => clearDataDialog.open());
el.clearDataOk.addEventListener("click", async () => {
  // A save still pending would write the old selection back after the wipe.
  selection.cancelSave();
  el.clearDataOk.disabled = true;
  await invoke("clear_data", {});
  el.clearDataOk.disabled = false;
  clearDataDialog.close();
  selection.forget();
  // The saved sets are gone: a first poll still to come must not bring them
  // back from its snapshot.
  restored = true;
  gameList.render();
  settings.load();
});

// A copy that a system package installed keeps its program files: the dialog
// says so, and how to remove them, before the user confirms.
let packaged = false;
function showProgramFiles() {
  setText(el.uninstallProgramFiles, text(packaged ? "uninstallShortcuts" : "uninstallProgramFiles"));
}
async function showUninstallPlan() {
  packaged = false;
  showProgramFiles();
  el.uninstallPackageNote.style.display = "none";
  let info = null;
  try {
    info = await invoke("uninstall_info", {});
  } catch (err) {
    return;
  }
  if (!info || typeof info !== "object" || typeof info.package !== "string") return;
  packaged = true;
  showProgramFiles();
  el.uninstallPackageNote.textContent = typeof info.note === "string" ? info.note : "";
  el.uninstallPackageNote.style.display = "";
}

el.uninstallBtn.addEventListener("click", () => {
  el.uninstallConfirm.checked = false;
  el.uninstallOk.disabled = true;
  uninstallDialog.open();
  showUninstallPlan();
});
el.uninstallConfirm.addEventListener("change", () => {
  el.uninstallOk.disabled = !el.uninstallConfirm.checked;
});
el.uninstallOk.addEventListener("click", async () => {
  const btn = el.uninstallOk;
  btn.disabled = true;
  btn.textContent = text("uninstallBusy");
  try {
    await invoke("uninstall", {});
  } catch (err) {
    alert(text("uninstallFailed", { message: errorText(err) }));
    btn.textContent = text("uninstallOk");
  }
});

// ---- Polling ----------------------------------------------------------------

// ---- Language ---------------------------------------------------------------

// Makes `lang` the page's language and writes every text anew, without a
// reload: the markup's texts, then what each part drew.
function useLanguage(lang) {
  if (!setLanguage(lang)) return;
  applyPageLanguage(document);
  showFavFilter();
  showGoalFilter();
  showProgramFiles();
  selection.relabel();
  gameList.relabel();
  settings.relabel();
  schedule.relabel();
  goalDialog.relabel();
  runLog.relabel();
  if (lastSnapshot !== null) {
    statusView.renderBadge(lastSnapshot);
    statusView.renderStatus(lastSnapshot);
  }
}

function render(s) {
  lastSnapshot = s;
  // A language chosen elsewhere (the tray, another window) shows at once.
  if (typeof s.uiLanguage === "string") useLanguage(s.uiLanguage);
  statusView.renderBadge(s);

  // The first successful poll hands the saved sets to the page; later polls
  // leave them alone so they can't undo unsaved ticks.
  let redraw = false;
  if (!restored) {
    selection.restore(s.selected, s.favorites);
    restored = true;
    redraw = true;
  }

  // Library. An answer without the list means that the list held here is
  // still current; a new list is drawn at once (a redraw keeps the scroll
  // position and the loaded covers).
  if (Array.isArray(s.games)) {
    gameList.setLibrary(s.games);
    settings.loadPlaytime();
    gamesRevision = Number.isSafeInteger(s.gamesRevision) && s.gamesRevision > 0 ? s.gamesRevision : 0;
    redraw = true;
  }
  if (redraw) gameList.render();

  const idleApps = statusView.renderStatus(s);
  const nowIdling = s.idling ? idleApps.map((a) => Number(a && a.appid)).filter(Number.isSafeInteger) : [];
  if (nowIdling.length !== idling.length || nowIdling.some((id, i) => id !== idling[i])) {
    idling = nowIdling;
    gameList.redrawRows();
  }
  goals.sync(s);
  if (Array.isArray(s.logs)) runLog.render(s.logs);
  statusView.announceChanges(s, idleApps.length);
}

// Polls are not serialised: a slow answer does not hold back the next poll.
async function poll() {
  let snapshot;
  try {
    snapshot = await invoke("get_status", { gamesRevision });
  } catch (e) {
    return;
  }
  if (snapshot === null || typeof snapshot !== "object") return;
  render(snapshot);
}

// ---- Start ------------------------------------------------------------------

if (previewMode) {
  el.uninstallBtn.style.display = "none";
  el.footerSep.style.display = "none";
}
settings.load();
// Polls run while the window is shown (the first waits for the load event:
// its answer brings the covers, and the page's load, after which WebKit
// paints it first, would wait for them; the page drawn until then is the
// one in the HTML, "检测中..."). Steam writes play time on its own schedule;
// the engine reads it once a minute while idling.
const poller = startPolling({ poll, loadPlaytime: settings.loadPlaytime });
