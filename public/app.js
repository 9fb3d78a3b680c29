// Tarn Wick console page: draws the status snapshot that get_status returns
// once a second and sends every user action as one command over the shell's
// invoke bridge. No framework, no build step.
(function () {
  "use strict";

  // ---- Bridge ---------------------------------------------------------------

  // The shell's public interface first, then its internal one.
  function bridgeNamespaces() {
    const list = [];
    const pub = window.__SHELL__ && window.__SHELL__.core;
    if (pub) list.push(pub);
    if (window.__SHELL_INTERNALS__) list.push(window.__SHELL_INTERNALS__);
    return list;
  }

  function findInvoke() {
    for (const ns of bridgeNamespaces()) {
      if (typeof ns.invoke === "function") return (cmd, args) => ns.invoke(cmd, args);
    }
    return null;
  }

  const shellInvoke = findInvoke();
  const previewMode = shellInvoke === null;
  // Outside the shell every call answers an empty object at once.
  const invoke = previewMode ? () => Promise.resolve({}) : shellInvoke;

  // The conversion function is looked up anew for every cover. An empty
  // result means "no usable URL": the row then shows the placeholder.
  function coverUrl(path) {
    if (typeof path !== "string" || path === "") return "";
    if (previewMode) return path;
    for (const ns of bridgeNamespaces()) {
      if (typeof ns.convertFileSrc === "function") {
        try {
          const url = ns.convertFileSrc(path);
          return typeof url === "string" ? url : "";
        } catch (e) {
          return "";
        }
      }
    }
    return "";
  }

  // ---- Page state -----------------------------------------------------------

  let selected = new Set();
  let favorites = new Set();
  let search = "";
  let games = [];
  let onlyFavorites = false;
  let restored = false;
  let saveTimer = null;
  // The revision of the game list that `games` came with (0: none yet).
  // get_status leaves the list out of its answer while it is still current.
  let gamesRevision = 0;
  // The program's own settings (get_settings) and the play time last read
  // from Steam's files (get_playtime: minutes and last-played per AppID).
  let settings = { sort: "library" };
  let playtime = { readAt: 0, apps: {} };

  // Log entries that the user cleared from view: the last entry shown at the
  // moment of the click. Entries up to it stay hidden in later polls.
  let logClearMark = null;
  let lastLogs = [];
  let lastLogHtml = null;
  let lastTagsHtml = null;

  const $ = (id) => document.getElementById(id);
  const el = {
    page: document.querySelector(".container"),
    steamBadge: $("steamBadge"),
    steamBadgeText: $("steamBadgeText"),
    steamAlert: $("steamAlert"),
    gamesCount: $("gamesCount"),
    searchInput: $("searchInput"),
    favFilterBtn: $("favFilterBtn"),
    refreshGamesBtn: $("refreshGamesBtn"),
    gamesList: $("gamesList"),
    selectAllBtn: $("selectAllBtn"),
    selectNoneBtn: $("selectNoneBtn"),
    selectedCount: $("selectedCount"),
    statusIcon: $("statusIcon"),
    statusTitle: $("statusTitle"),
    statusSubtitle: $("statusSubtitle"),
    idleError: $("idleError"),
    statDuration: $("statDuration"),
    statGames: $("statGames"),
    statHeartbeat: $("statHeartbeat"),
    statLastHb: $("statLastHb"),
    currentGames: $("currentGames"),
    startBtn: $("startBtn"),
    stopBtn: $("stopBtn"),
    clearLogBtn: $("clearLogBtn"),
    logList: $("logList"),
    clearDataBtn: $("clearDataBtn"),
    uninstallBtn: $("uninstallBtn"),
    footerSep: $("footerSep"),
    clearDataModal: $("clearDataModal"),
    clearDataCancel: $("clearDataCancel"),
    clearDataOk: $("clearDataOk"),
    uninstallModal: $("uninstallModal"),
    uninstallConfirm: $("uninstallConfirm"),
    uninstallCancel: $("uninstallCancel"),
    uninstallOk: $("uninstallOk"),
    uninstallProgramFiles: $("uninstallProgramFiles"),
    uninstallPackageNote: $("uninstallPackageNote"),
    liveStatus: $("liveStatus"),
    settingsBtn: $("settingsBtn"),
    settingsModal: $("settingsModal"),
    settingsClose: $("settingsClose"),
    settingsError: $("settingsError"),
    setStartWithSystem: $("setStartWithSystem"),
    setStartHidden: $("setStartHidden"),
    settingsNoTray: $("settingsNoTray"),
    setResume: $("setResume"),
    setStopHours: $("setStopHours"),
    setStopMinutes: $("setStopMinutes"),
    setStopAtHours: $("setStopAtHours"),
    sortSelect: $("sortSelect"),
    playtimeInfo: $("playtimeInfo"),
  };

  // A poll rewrites only what changed: an untouched document needs no new
  // layout.
  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }
  function setDisplay(node, value) {
    if (node.style.display !== value) node.style.display = value;
  }
  function setClass(node, value) {
    if (node.className !== value) node.className = value;
  }
  function setAttr(node, name, value) {
    if (node.getAttribute(name) !== value) node.setAttribute(name, value);
  }

  // ---- Formatting -----------------------------------------------------------

  const ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
  function escapeHtml(value) {
    return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
  }

  function pad2(n) {
    return n < 10 ? "0" + n : String(n);
  }

  function formatDuration(ms) {
    if (!(typeof ms === "number" && ms > 0)) return "00:00:00";
    const s = Math.floor(ms / 1000);
    const hours = Math.floor(s / 3600);
    const minutes = Math.floor((s % 3600) / 60);
    const seconds = s % 60;
    return pad2(hours) + ":" + pad2(minutes) + ":" + pad2(seconds);
  }

  // Locale formatters are made when first needed: building one loads locale
  // data, which the page's start would otherwise wait for.
  let timeFormat = null;
  function formatTime(ms) {
    if (!ms) return "—";
    timeFormat ??= new Intl.DateTimeFormat("zh-CN", {
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
      hourCycle: "h23",
    });
    return timeFormat.format(new Date(ms));
  }

  // ---- Game list ------------------------------------------------------------
  //
  // A virtual list: the scroller holds a canvas as tall as every shown row
  // together, and only the rows in view (plus a few beyond each edge) exist
  // as elements. Row elements are kept per AppID while their game stays in
  // view, so that a redraw leaves the row under the pointer, its loaded cover
  // and the focus where they are; elements of rows that leave are reused.

  const ROW_HEIGHT = 64; // px, the fixed height of .game-item
  const LIST_PAD = 6; // px, the canvas's top and bottom padding
  const OVERSCAN = 4; // rows drawn beyond each edge of the view
  const SPARE_ROWS = 64; // detached row elements kept for reuse

  // The shown games (favourites filter and search applied), in library order.
  let shown = [];
  // Lower-case names and AppID texts of `games`, for the search.
  let searchNames = [];
  let searchIds = [];
  // AppID of the row that the keyboard works on (the listbox's active option).
  let activeId = null;
  // Drawn rows: key (the AppID; a repeated AppID gets a suffix) -> element.
  const drawn = new Map();
  const spare = [];

  const canvas = document.createElement("div");
  canvas.className = "games-canvas";
  canvas.setAttribute("role", "presentation");
  const rowsBox = document.createElement("div");
  rowsBox.className = "games-rows";
  rowsBox.setAttribute("role", "presentation");
  canvas.appendChild(rowsBox);

  function gameName(game) {
    return typeof game.name === "string" ? game.name : String(game.name ?? "");
  }

  function setLibrary(list) {
    games = list.filter((g) => g !== null && typeof g === "object");
    searchNames = games.map((g) => gameName(g).toLowerCase());
    searchIds = games.map((g) => String(g.appid));
    let installed = 0;
    for (const g of games) if (g.installed !== false) installed++;
    setText(el.gamesCount, "共 " + games.length + " 个游戏（已安装 " + installed + "）");
  }

  function currentQuery() {
    return search.trim().toLowerCase();
  }

  function filterGames() {
    const query = currentQuery();
    const out = [];
    for (let i = 0; i < games.length; i++) {
      const game = games[i];
      if (onlyFavorites && !favorites.has(game.appid)) continue;
      if (query !== "" && !searchNames[i].includes(query) && !searchIds[i].includes(query)) continue;
      out.push(game);
    }
    return sortGames(out);
  }

  let collator = null;
  function lastPlayed(game) {
    const app = playtime.apps[String(game.appid)];
    return app && typeof app.lastPlayed === "number" ? app.lastPlayed : 0;
  }
  function minutesPlayed(game) {
    return typeof game.playtimeForever === "number" ? game.playtimeForever : 0;
  }
  // The chosen order; ties keep the library's order (the sort is stable).
  function sortGames(list) {
    switch (settings.sort) {
      case "playtime":
        return list.sort((a, b) => minutesPlayed(b) - minutesPlayed(a));
      case "last_played":
        return list.sort((a, b) => lastPlayed(b) - lastPlayed(a));
      case "name": {
        collator ??= new Intl.Collator("zh-CN", { numeric: true, sensitivity: "base" });
        return list.sort((a, b) => collator.compare(gameName(a), gameName(b)));
      }
      default:
        return list;
    }
  }

  // "已玩 12.5 小时"; nothing for a game never played.
  function playtimeText(minutes) {
    if (!(typeof minutes === "number" && minutes > 0)) return "";
    const hours = Math.max(0.1, Math.round(minutes / 6) / 10);
    return "已玩 " + String(hours) + " 小时";
  }

  function emptyLine(text) {
    const div = document.createElement("div");
    div.className = "empty";
    div.textContent = text;
    return div;
  }

  // One row's skeleton, cloned for every new row element.
  const rowTemplate = (() => {
    const row = document.createElement("div");
    row.className = "game-item";
    row.setAttribute("role", "option");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.tabIndex = -1;
    row.appendChild(box);
    row.appendChild(document.createElement("div")); // cover slot
    const info = document.createElement("div");
    info.className = "game-info";
    const name = document.createElement("div");
    name.className = "game-name";
    const meta = document.createElement("div");
    meta.className = "game-meta";
    meta.appendChild(document.createTextNode(""));
    meta.appendChild(document.createTextNode(" "));
    meta.appendChild(document.createElement("span"));
    const played = document.createElement("small");
    played.className = "game-playtime";
    meta.appendChild(played);
    info.appendChild(name);
    info.appendChild(meta);
    row.appendChild(info);
    const star = document.createElement("button");
    star.type = "button";
    star.className = "fav-btn";
    star.tabIndex = -1;
    row.appendChild(star);
    return row;
  })();

  const emptyCoverTemplate = (() => {
    const div = document.createElement("div");
    div.className = "game-cover game-cover-empty";
    div.textContent = "🎮";
    return div;
  })();

  // The cover is built with DOM properties, so that no file name can add
  // attributes or script to the page.
  function makeCover(path) {
    const url = coverUrl(path);
    if (url === "") return emptyCoverTemplate.cloneNode(true);
    const img = document.createElement("img");
    img.className = "game-cover";
    img.alt = "";
    img.loading = "lazy";
    img.decoding = "async";
    img.src = url;
    return img;
  }

  // Shows one game in a row element. Each part is written only when it
  // differs from what the element shows already, so redrawing an unchanged
  // row costs nothing and keeps its cover image.
  function renderRow(row, game, index) {
    const was = row._shows || {};
    const appid = game.appid;
    const name = gameName(game);
    const installed = game.installed !== false;
    const isSelected = selected.has(appid);
    const isFav = favorites.has(appid);
    const box = row.firstChild;
    const info = row.childNodes[2];
    const star = row.lastChild;

    if (was.appid !== appid) {
      row.dataset.appid = appid;
      row.id = "game-" + appid;
      star.dataset.fav = appid;
      info.lastChild.firstChild.data = "AppID " + appid;
    }
    if (was.name !== name) {
      info.firstChild.textContent = name;
      info.firstChild.title = name;
      box.setAttribute("aria-label", name);
      star.setAttribute("aria-label", "收藏：" + name);
    }
    if (was.icon !== game.icon || !row.childNodes[1].classList.contains("game-cover")) {
      row.replaceChild(makeCover(game.icon), row.childNodes[1]);
    }
    if (was.installed !== installed) {
      const tag = info.lastChild.childNodes[2];
      tag.className = installed ? "tag-installed" : "tag-notinstalled";
      tag.textContent = installed ? "已安装" : "未安装";
    }
    if (was.isSelected !== isSelected) {
      row.classList.toggle("selected", isSelected);
      row.setAttribute("aria-selected", String(isSelected));
      box.checked = isSelected;
    } else if (box.checked !== isSelected) {
      box.checked = isSelected;
    }
    if (was.isFav !== isFav) {
      star.className = isFav ? "fav-btn is-fav" : "fav-btn";
      star.textContent = isFav ? "★" : "☆";
      star.title = isFav ? "取消收藏" : "加入收藏";
      star.setAttribute("aria-pressed", String(isFav));
    }
    if (was.name !== name || was.appid !== appid || was.installed !== installed || was.isFav !== isFav) {
      row.setAttribute(
        "aria-label",
        name + "，AppID " + appid + "，" + (installed ? "已安装" : "未安装") + (isFav ? "，已收藏" : ""),
      );
    }
    const played = playtimeText(game.playtimeForever);
    if (was.played !== played) info.lastChild.lastChild.textContent = played;
    if (was.index !== index) row.setAttribute("aria-posinset", String(index + 1));
    if (was.size !== shown.length) row.setAttribute("aria-setsize", String(shown.length));
    row._shows = { game, appid, name, icon: game.icon, installed, isSelected, isFav, played, index, size: shown.length };
  }

  // Index range [first, last) of the rows to draw for the current scroll.
  function rowRange() {
    const list = el.gamesList;
    const top = list.scrollTop - LIST_PAD;
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
    const last = Math.min(shown.length, Math.ceil((top + list.clientHeight) / ROW_HEIGHT) + OVERSCAN);
    return [first, Math.max(first, last)];
  }

  // Brings the drawn rows in line with `shown` and the scroll position.
  function drawRows() {
    if (canvas.parentNode !== el.gamesList) return;
    const [first, last] = rowRange();
    const keys = [];
    const seen = new Map();
    for (let i = first; i < last; i++) {
      const id = shown[i].appid;
      const n = seen.get(id) || 0;
      seen.set(id, n + 1);
      keys.push(n === 0 ? String(id) : id + "/" + n);
    }
    const wanted = new Set(keys);
    for (const [key, row] of drawn) {
      if (wanted.has(key)) continue;
      // The focus must not stay on a row element that will show another game.
      if (row.contains(document.activeElement)) el.gamesList.focus({ preventScroll: true });
      row.remove();
      drawn.delete(key);
      if (spare.length < SPARE_ROWS) spare.push(row);
    }
    let next = rowsBox.firstChild;
    for (let i = 0; i < keys.length; i++) {
      let row = drawn.get(keys[i]);
      if (!row) {
        row = spare.pop() || rowTemplate.cloneNode(true);
        drawn.set(keys[i], row);
      }
      renderRow(row, shown[first + i], first + i);
      if (row === next) next = next.nextSibling;
      else rowsBox.insertBefore(row, next);
    }
    rowsBox.style.transform = "translateY(" + first * ROW_HEIGHT + "px)";
    markActive();
  }

  function dropRows() {
    if (rowsBox.contains(document.activeElement)) el.gamesList.focus({ preventScroll: true });
    for (const row of drawn.values()) {
      row.remove();
      if (spare.length < SPARE_ROWS) spare.push(row);
    }
    drawn.clear();
  }

  // Filters the library anew and redraws the list in place: the scroll
  // position stays where it was.
  function renderGames() {
    const list = el.gamesList;
    shown = filterGames();
    if (shown.length === 0) {
      let text;
      if (games.length === 0) text = "暂无游戏，请确认 Steam 已运行";
      else if (onlyFavorites) text = "收藏夹为空，点游戏右侧 ☆ 收藏";
      else text = "没有匹配的游戏";
      dropRows();
      list.replaceChildren(emptyLine(text));
      list.removeAttribute("aria-activedescendant");
      return;
    }
    if (canvas.parentNode !== list) list.replaceChildren(canvas);
    canvas.style.height = shown.length * ROW_HEIGHT + "px";
    drawRows();
  }

  function rowOf(appid) {
    return drawn.get(String(appid)) || null;
  }

  // Marks the active row and names it to assistive technology.
  function markActive() {
    for (const [key, row] of drawn) row.classList.toggle("active", key === String(activeId));
    const row = activeId === null ? null : rowOf(activeId);
    if (row) setAttr(el.gamesList, "aria-activedescendant", row.id);
    else el.gamesList.removeAttribute("aria-activedescendant");
  }

  function activeIndex() {
    return activeId === null ? -1 : shown.findIndex((g) => g.appid === activeId);
  }

  // Index of the first row whose top edge is in view.
  function firstIndexInView() {
    const top = el.gamesList.scrollTop - LIST_PAD;
    return Math.min(shown.length - 1, Math.max(0, Math.ceil(top / ROW_HEIGHT)));
  }

  function rowsPerPage() {
    return Math.max(1, Math.floor(el.gamesList.clientHeight / ROW_HEIGHT));
  }

  // Scrolls as little as needed to show row `index` whole.
  function scrollToRow(index) {
    const list = el.gamesList;
    const top = index === 0 ? 0 : LIST_PAD + index * ROW_HEIGHT;
    const bottom = LIST_PAD + (index + 1) * ROW_HEIGHT + (index === shown.length - 1 ? LIST_PAD : 0);
    if (top < list.scrollTop) list.scrollTop = top;
    else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
  }

  function setActive(index) {
    activeId = shown[index].appid;
    scrollToRow(index);
    drawRows();
  }

  // The count's own text node is rewritten in place: a new node would have
  // to be given a new layout object.
  function updateCount() {
    const text = "已选 " + selected.size + " 个";
    const node = el.selectedCount.firstChild;
    if (node !== null && node.nodeType === Node.TEXT_NODE && node.nextSibling === null) {
      if (node.data !== text) node.data = text;
    } else {
      el.selectedCount.textContent = text;
    }
  }

  function saveNow() {
    return invoke("save_selection", { appids: Array.from(selected) });
  }

  function scheduleSave() {
    if (saveTimer !== null) clearTimeout(saveTimer);
    saveTimer = setTimeout(() => {
      saveTimer = null;
      saveNow();
    }, 300);
  }

  function cancelSave() {
    if (saveTimer !== null) {
      clearTimeout(saveTimer);
      saveTimer = null;
    }
  }

  // A reload or the end of the page must not lose ticks still waiting for
  // their debounced save.
  window.addEventListener("pagehide", () => {
    if (saveTimer === null) return;
    cancelSave();
    saveNow().catch(() => {});
  });

  function toggleTick(appid) {
    if (selected.has(appid)) selected.delete(appid);
    else selected.add(appid);
    const row = rowOf(appid);
    if (row) renderRow(row, row._shows.game, row._shows.index);
    updateCount();
    scheduleSave();
  }

  // One listener for the whole list: a star click toggles the favourite and
  // never reaches the row; any other click in a row toggles its tick box.
  el.gamesList.addEventListener("click", (event) => {
    const target = event.target;
    if (!(target instanceof Element)) return;
    const row = target.closest(".game-item");
    if (!row || !el.gamesList.contains(row)) return;
    const appid = Number(row.dataset.appid);
    if (activeId !== appid) {
      activeId = appid;
      markActive();
    }
    const star = target.closest(".fav-btn");
    if (star) {
      event.stopPropagation();
      toggleFavorite(appid);
      return;
    }
    // A click on the box itself has already flipped it; the set decides.
    toggleTick(appid);
  });

  el.gamesList.addEventListener("scroll", drawRows, { passive: true });
  if (typeof ResizeObserver === "function") new ResizeObserver(drawRows).observe(el.gamesList);

  el.gamesList.addEventListener("focus", () => {
    if (shown.length > 0 && activeIndex() < 0) {
      activeId = shown[firstIndexInView()].appid;
      markActive();
    }
  });
  el.gamesList.addEventListener("pointerdown", () => el.gamesList.classList.remove("keyboard"));

  // The list as a listbox: arrows, Home/End and Page Up/Down move the active
  // row, Space ticks it and F stars it. The focus stays on the list (or on
  // the star or tick box that was clicked).
  el.gamesList.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.isComposing) return;
    if (shown.length === 0) return;
    const onList = event.target === el.gamesList;
    const index = activeIndex();
    const from = index < 0 ? firstIndexInView() : index;
    let to;
    switch (event.key) {
      case "ArrowDown":
        to = index < 0 ? from : from + 1;
        break;
      case "ArrowUp":
        to = index < 0 ? from : from - 1;
        break;
      case "Home":
        to = 0;
        break;
      case "End":
        to = shown.length - 1;
        break;
      case "PageDown":
        to = from + rowsPerPage();
        break;
      case "PageUp":
        to = from - rowsPerPage();
        break;
      case " ":
        // A focused tick box or star handles Space itself.
        if (!onList) return;
        event.preventDefault();
        el.gamesList.classList.add("keyboard");
        setActive(from);
        toggleTick(activeId);
        return;
      case "f":
      case "F":
        event.preventDefault();
        el.gamesList.classList.add("keyboard");
        setActive(from);
        toggleFavorite(activeId);
        return;
      default:
        return;
    }
    event.preventDefault();
    el.gamesList.classList.add("keyboard");
    setActive(Math.max(0, Math.min(shown.length - 1, to)));
    if (!onList) el.gamesList.focus({ preventScroll: true });
  });

  async function toggleFavorite(appid) {
    const result = await invoke("toggle_favorite", { appid });
    if (Array.isArray(result)) {
      favorites = new Set(result.map(Number));
      renderGames();
    }
  }

  el.selectAllBtn.addEventListener("click", () => {
    for (const game of shown) selected.add(game.appid);
    renderGames();
    updateCount();
    scheduleSave();
  });

  el.selectNoneBtn.addEventListener("click", () => {
    selected.clear();
    renderGames();
    updateCount();
    scheduleSave();
  });

  // Text from an input method is searched for once the composition ends,
  // not at every composing step.
  let composing = false;
  function applySearch() {
    if (el.searchInput.value === search) return;
    search = el.searchInput.value;
    renderGames();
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

  el.favFilterBtn.addEventListener("click", () => {
    onlyFavorites = !onlyFavorites;
    el.favFilterBtn.classList.toggle("active", onlyFavorites);
    el.favFilterBtn.textContent = onlyFavorites ? "★ 只看收藏" : "☆ 只看收藏";
    el.favFilterBtn.setAttribute("aria-pressed", String(onlyFavorites));
    renderGames();
  });

  el.refreshGamesBtn.addEventListener("click", async () => {
    const btn = el.refreshGamesBtn;
    btn.disabled = true;
    btn.textContent = "读取中...";
    await invoke("refresh_games", {});
    btn.disabled = false;
    btn.textContent = "刷新";
  });

  // ---- Idle control ---------------------------------------------------------

  el.startBtn.addEventListener("click", async () => {
    if (selected.size === 0) {
      alert("请先勾选至少一个游戏");
      return;
    }
    const btn = el.startBtn;
    btn.disabled = true;
    btn.textContent = "启动中...";
    await invoke("start_idle", { appids: Array.from(selected) });
    btn.disabled = false;
    btn.textContent = "▶ 开始挂机";
  });

  el.stopBtn.addEventListener("click", async () => {
    el.stopBtn.disabled = true;
    await invoke("stop_idle", {});
    el.stopBtn.disabled = false;
  });

  el.clearLogBtn.addEventListener("click", () => {
    logClearMark = lastLogs.length > 0 ? lastLogs[lastLogs.length - 1] : logClearMark;
    lastLogHtml = null;
    el.logList.innerHTML = '<div class="log-empty">暂无日志</div>';
  });

  // ---- Dialogs --------------------------------------------------------------

  // Every dialog works the same way: it opens over a page that is inert
  // meanwhile, takes the focus, keeps Tab inside, closes on Escape or on its
  // cancel button, and gives the focus back to what opened it.
  function makeDialog(modal, cancelButton) {
    const box = modal.querySelector('[role="dialog"]');
    let opener = null;

    function focusable() {
      return Array.from(box.querySelectorAll("button, input, [tabindex]")).filter(
        (node) => !node.disabled && node.tabIndex >= 0 && node.getClientRects().length > 0,
      );
    }

    function open() {
      opener = document.activeElement;
      modal.style.display = "flex";
      el.page.inert = true;
      const first = focusable()[0];
      if (first) first.focus();
      else {
        box.tabIndex = -1;
        box.focus();
      }
    }

    function close() {
      if (modal.style.display === "none") return;
      modal.style.display = "none";
      el.page.inert = false;
      const back = opener;
      opener = null;
      if (back && back !== document.body && back.isConnected && typeof back.focus === "function") back.focus();
    }

    modal.addEventListener("keydown", (event) => {
      if (event.key === "Escape") {
        event.preventDefault();
        close();
        return;
      }
      if (event.key !== "Tab") return;
      const nodes = focusable();
      if (nodes.length === 0) {
        event.preventDefault();
        return;
      }
      const first = nodes[0];
      const last = nodes[nodes.length - 1];
      const at = document.activeElement;
      if (event.shiftKey && (at === first || !box.contains(at))) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (at === last || !box.contains(at))) {
        event.preventDefault();
        first.focus();
      }
    });
    cancelButton.addEventListener("click", close);
    return { open, close };
  }

  const clearDataDialog = makeDialog(el.clearDataModal, el.clearDataCancel);
  const uninstallDialog = makeDialog(el.uninstallModal, el.uninstallCancel);

  el.clearDataBtn.addEventListener("click", () => clearDataDialog.open());
  el.clearDataOk.addEventListener("click", async () => {
    // A save still pending would write the old selection back after the wipe.
    cancelSave();
    el.clearDataOk.disabled = true;
    await invoke("clear_data", {});
    el.clearDataOk.disabled = false;
    clearDataDialog.close();
    cancelSave();
    selected = new Set();
    favorites = new Set();
    // The saved sets are gone: a first poll still to come must not bring
    // them back from its snapshot.
    restored = true;
    updateCount();
    renderGames();
    loadSettings();
  });

  // A copy that a system package installed keeps its program files: the
  // dialog says so, and how to remove them, before the user confirms.
  const programFilesText = el.uninstallProgramFiles.textContent;
  async function showUninstallPlan() {
    el.uninstallProgramFiles.textContent = programFilesText;
    el.uninstallPackageNote.style.display = "none";
    let info = null;
    try {
      info = await invoke("uninstall_info", {});
    } catch (err) {
      return;
    }
    if (!info || typeof info !== "object" || typeof info.package !== "string") return;
    el.uninstallProgramFiles.textContent = "桌面/开始菜单快捷方式";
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
    btn.textContent = "正在卸载...";
    try {
      await invoke("uninstall", {});
    } catch (err) {
      const message = err && typeof err === "object" && "message" in err && err.message ? err.message : err;
      alert("卸载失败：" + message);
      btn.textContent = "确认卸载";
    }
  });

  // ---- Polling --------------------------------------------------------------

  function sameEntry(a, b) {
    return a === b || (!!a && !!b && a.time === b.time && a.message === b.message);
  }

  function sameLogs(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameEntry(a[i], b[i])) return false;
    return true;
  }

  // Entries that the user cleared from view are dropped from the front. When
  // the marked entry has left the back end's bounded log, everything older
  // left with it, so every entry still there is newer than the clear.
  function visibleLogs(logs) {
    if (logClearMark === null) return logs;
    for (let i = logs.length - 1; i >= 0; i--) {
      if (sameEntry(logs[i], logClearMark)) return logs.slice(i + 1);
    }
    return logs;
  }

  function renderLogs(logs) {
    const unchanged = lastLogHtml !== null && sameLogs(logs, lastLogs);
    lastLogs = logs;
    if (!unchanged) {
      const shownLogs = visibleLogs(logs);
      let html;
      if (shownLogs.length === 0) {
        html = '<div class="log-empty">暂无日志</div>';
      } else {
        const parts = [];
        for (const entry of shownLogs) {
          const e = entry || {};
          parts.push(
            '<div class="log-line"><span class="log-time">' +
              escapeHtml(formatTime(e.time)) +
              "</span>" +
              escapeHtml(e.message ?? "") +
              "</div>",
          );
        }
        html = parts.join("");
      }
      if (html !== lastLogHtml) {
        el.logList.innerHTML = html;
        lastLogHtml = html;
      }
    }
    el.logList.scrollTop = el.logList.scrollHeight;
  }

  // Status changes read out by screen readers (politely, between other
  // speech): idling started or stopped, Steam seen or lost, a new error.
  let heard = null;
  function announceChanges(s, idleCount) {
    const now = {
      idling: !!s.idling,
      steam: !!s.steamRunning,
      error: typeof s.idleError === "string" ? s.idleError : "",
    };
    const parts = [];
    if (heard !== null) {
      if (now.idling && !heard.idling) parts.push("已开始挂机，" + idleCount + " 个游戏");
      if (!now.idling && heard.idling) parts.push("已停止挂机");
      if (now.steam !== heard.steam) parts.push(now.steam ? "Steam 已就绪" : "Steam 未运行");
      if (now.error !== "" && now.error !== heard.error) parts.push(now.error);
    }
    heard = now;
    if (parts.length > 0) el.liveStatus.textContent = parts.join("。");
  }

  function render(s) {
    // 1. Badge and Steam alert.
    if (s.steamRunning) {
      setClass(el.steamBadge, "badge badge-online");
      setText(el.steamBadgeText, "Steam 已就绪");
      setDisplay(el.steamAlert, "none");
    } else {
      setClass(el.steamBadge, "badge badge-offline");
      setText(el.steamBadgeText, "Steam 未运行");
      setDisplay(el.steamAlert, "flex");
    }

    // 2. The first successful poll hands the saved sets to the page; later
    // polls leave them alone so they can't undo unsaved ticks.
    let redraw = false;
    if (!restored) {
      if (Array.isArray(s.favorites)) favorites = new Set(s.favorites.map(Number));
      if (Array.isArray(s.selected)) selected = new Set(s.selected.map(Number));
      restored = true;
      redraw = true;
      updateCount();
    }

    // 3. Library. An answer without the list means that the list held here
    // is still current; a new list is drawn at once (a redraw keeps the
    // scroll position and the loaded covers).
    if (Array.isArray(s.games)) {
      setLibrary(s.games);
      loadPlaytime();
      gamesRevision = Number.isSafeInteger(s.gamesRevision) && s.gamesRevision > 0 ? s.gamesRevision : 0;
      redraw = true;
    }
    if (redraw) renderGames();

    // 4. Counters.
    setText(el.statHeartbeat, String(s.heartbeatCount || 0));
    const duration = s.idling && s.idleStartedAt ? Date.now() - s.idleStartedAt : 0;
    setText(el.statDuration, formatDuration(duration));
    const idleApps = Array.isArray(s.idleApps) ? s.idleApps : [];
    setText(el.statGames, String(idleApps.length));
    setText(el.statLastHb, formatTime(s.lastHeartbeat));

    // 5. Status block, buttons and the tags of the idled games.
    let tagsHtml = "";
    if (s.idling) {
      setText(el.statusIcon, "▶");
      setClass(el.statusIcon, "status-icon active");
      setText(el.statusTitle, "挂机中");
      setText(el.statusSubtitle, "正在模拟游戏运行");
      setDisplay(el.startBtn, "none");
      setDisplay(el.stopBtn, "block");
      const parts = [];
      for (const app of idleApps) {
        const name = escapeHtml((app && app.name) ?? "");
        parts.push('<span class="tag" title="' + name + '">' + name + "</span>");
      }
      tagsHtml = parts.join("");
    } else {
      setText(el.statusIcon, "⏸");
      setClass(el.statusIcon, "status-icon");
      setText(el.statusTitle, "未开始");
      setText(el.statusSubtitle, "选择游戏后点击开始挂机");
      setDisplay(el.startBtn, "");
      setDisplay(el.stopBtn, "none");
    }
    if (tagsHtml !== lastTagsHtml) {
      el.currentGames.innerHTML = tagsHtml;
      lastTagsHtml = tagsHtml;
    }

    // 6. Warning box, as plain text.
    if (typeof s.idleError === "string" && s.idleError !== "") {
      setText(el.idleError, s.idleError);
      setDisplay(el.idleError, "block");
    } else {
      setDisplay(el.idleError, "none");
    }

    // 7. Run log.
    if (Array.isArray(s.logs)) renderLogs(s.logs);

    announceChanges(s, idleApps.length);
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

  // ---- Settings, sort and play time ----------------------------------------

  function showSettings() {
    el.setStartWithSystem.checked = settings.startWithSystem === true;
    el.setStartHidden.checked = settings.startHidden === true;
    el.setResume.checked = settings.resume === true;
    const after = Number.isInteger(settings.stopAfterMinutes) ? settings.stopAfterMinutes : 0;
    el.setStopHours.value = String(Math.floor(after / 60));
    el.setStopMinutes.value = String(after % 60);
    el.setStopAtHours.value = String(Number.isInteger(settings.stopAtHours) ? settings.stopAtHours : 0);
    if (el.sortSelect.value !== settings.sort) el.sortSelect.value = settings.sort;
    showTrayNote();
  }

  // Without a tray there is nothing to close the window into.
  function showTrayNote() {
    setDisplay(el.settingsNoTray, settings.trayAvailable === false ? "" : "none");
  }

  // A tray may have appeared or gone since the settings were read; only the
  // note follows, the form keeps what the user may be typing.
  async function refreshTrayNote() {
    let answer;
    try {
      answer = await invoke("get_settings", {});
    } catch (e) {
      return;
    }
    if (answer === null || typeof answer !== "object" || typeof answer.trayAvailable !== "boolean") return;
    settings = { ...settings, trayAvailable: answer.trayAvailable };
    showTrayNote();
  }

  function takeSettings(answer) {
    if (answer === null || typeof answer !== "object" || typeof answer.sort !== "string") return false;
    const sortChanged = answer.sort !== settings.sort;
    settings = answer;
    showSettings();
    if (sortChanged) renderGames();
    return true;
  }

  async function loadSettings() {
    try {
      takeSettings(await invoke("get_settings", {}));
    } catch (e) {
      // The defaults stay.
    }
  }

  // Sends one change; every change takes effect at once. A refused change
  // shows why and puts the form back to what holds.
  async function changeSettings(change) {
    setDisplay(el.settingsError, "none");
    try {
      if (!takeSettings(await invoke("set_settings", { settings: change }))) showSettings();
    } catch (e) {
      setText(el.settingsError, (e && e.message) || String(e));
      setDisplay(el.settingsError, "block");
      showSettings();
    }
  }

  function wholeNumber(input) {
    const n = Math.floor(Number(input.value));
    return Number.isFinite(n) && n > 0 ? n : 0;
  }

  async function loadPlaytime() {
    let answer;
    try {
      answer = await invoke("get_playtime", {});
    } catch (e) {
      return;
    }
    if (answer === null || typeof answer !== "object" || typeof answer.apps !== "object") return;
    playtime = { readAt: Number(answer.readAt) || 0, apps: answer.apps || {} };
    setText(el.playtimeInfo, playtime.readAt ? "游戏时长读取于 " + formatTime(playtime.readAt) : "");
    if (settings.sort === "last_played") renderGames();
  }

  const settingsDialog = makeDialog(el.settingsModal, el.settingsClose);
  el.settingsBtn.addEventListener("click", () => {
    setDisplay(el.settingsError, "none");
    showSettings();
    settingsDialog.open();
    refreshTrayNote();
  });
  el.setStartWithSystem.addEventListener("change", () =>
    changeSettings({ startWithSystem: el.setStartWithSystem.checked }),
  );
  el.setStartHidden.addEventListener("change", () => changeSettings({ startHidden: el.setStartHidden.checked }));
  el.setResume.addEventListener("change", () => changeSettings({ resume: el.setResume.checked }));
  const changeDuration = () =>
    changeSettings({ stopAfterMinutes: wholeNumber(el.setStopHours) * 60 + wholeNumber(el.setStopMinutes) });
  el.setStopHours.addEventListener("change", changeDuration);
  el.setStopMinutes.addEventListener("change", changeDuration);
  el.setStopAtHours.addEventListener("change", () => changeSettings({ stopAtHours: wholeNumber(el.setStopAtHours) }));
  el.sortSelect.addEventListener("change", () => {
    settings = { ...settings, sort: el.sortSelect.value };
    renderGames();
    changeSettings({ sort: el.sortSelect.value });
  });

  // ---- Start ----------------------------------------------------------------

  if (previewMode) {
    el.uninstallBtn.style.display = "none";
    el.footerSep.style.display = "none";
  }
  loadSettings();
  // The first poll waits for the load event: its answer brings the covers,
  // and the page's load (after which WebKit paints it first) would wait for
  // them. The page drawn until then is the one in the HTML ("检测中...").
  if (document.readyState === "complete") poll();
  else window.addEventListener("load", () => poll(), { once: true });
  setInterval(poll, 1000);
  // Steam writes play time on its own schedule; the engine reads it once a
  // minute while idling.
  setInterval(loadPlaytime, 60000);
})();
