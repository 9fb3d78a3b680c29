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

  // Log entries that the user cleared from view: the last entry shown at the
  // moment of the click. Entries up to it stay hidden in later polls.
  let logClearMark = null;
  let lastLogs = [];
  let lastLogHtml = null;
  let lastTagsHtml = null;

  const $ = (id) => document.getElementById(id);
  const el = {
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
  };

  // A poll rewrites only what changed: an untouched document needs no new
  // layout, which with thousands of rows in the list is what a poll costs.
  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }
  function setDisplay(node, value) {
    if (node.style.display !== value) node.style.display = value;
  }
  function setClass(node, value) {
    if (node.className !== value) node.className = value;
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

  const timeFormat = new Intl.DateTimeFormat("zh-CN", {
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
    hourCycle: "h23",
  });
  function formatTime(ms) {
    if (!ms) return "—";
    return timeFormat.format(new Date(ms));
  }

  // ---- Game list ------------------------------------------------------------

  function isShown(game, query) {
    if (onlyFavorites && !favorites.has(game.appid)) return false;
    if (query === "") return true;
    const name = typeof game.name === "string" ? game.name.toLowerCase() : "";
    return name.includes(query) || String(game.appid).includes(query);
  }

  function currentQuery() {
    return search.trim().toLowerCase();
  }

  function shownGames() {
    const query = currentQuery();
    return games.filter((g) => isShown(g, query));
  }

  function emptyLine(text) {
    const div = document.createElement("div");
    div.className = "empty";
    div.textContent = text;
    return div;
  }

  // One row, prepared once and cloned per game.
  const rowTemplate = (() => {
    const row = document.createElement("div");
    row.className = "game-item";
    const box = document.createElement("input");
    box.type = "checkbox";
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
    info.appendChild(name);
    info.appendChild(meta);
    row.appendChild(info);
    const star = document.createElement("button");
    star.type = "button";
    star.className = "fav-btn";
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

  function makeRow(game) {
    const appid = game.appid;
    const isSelected = selected.has(appid);
    const isFav = favorites.has(appid);
    const name = typeof game.name === "string" ? game.name : String(game.name ?? "");

    const row = rowTemplate.cloneNode(true);
    if (isSelected) row.className = "game-item selected";
    row.dataset.appid = appid;
    const box = row.firstChild;
    box.checked = isSelected;
    row.replaceChild(makeCover(game.icon), box.nextSibling);
    const info = row.childNodes[2];
    const nameEl = info.firstChild;
    nameEl.textContent = name;
    nameEl.title = name;
    const meta = info.lastChild;
    meta.firstChild.data = "AppID " + appid;
    const tag = meta.lastChild;
    if (game.installed === false) {
      tag.className = "tag-notinstalled";
      tag.textContent = "未安装";
    } else {
      tag.className = "tag-installed";
      tag.textContent = "已安装";
    }
    const star = row.lastChild;
    star.dataset.fav = appid;
    if (isFav) {
      star.className = "fav-btn is-fav";
      star.textContent = "★";
      star.title = "取消收藏";
    } else {
      star.textContent = "☆";
      star.title = "加入收藏";
    }
    return row;
  }

  function renderGames() {
    const list = el.gamesList;
    const shown = shownGames();
    if (shown.length === 0) {
      let text;
      if (games.length === 0) text = "暂无游戏，请确认 Steam 已运行";
      else if (onlyFavorites) text = "收藏夹为空，点游戏右侧 ☆ 收藏";
      else text = "没有匹配的游戏";
      list.replaceChildren(emptyLine(text));
      return;
    }
    const fragment = document.createDocumentFragment();
    for (const game of shown) fragment.appendChild(makeRow(game));
    list.replaceChildren(fragment);
  }

  function updateCount() {
    el.selectedCount.textContent = "已选 " + selected.size + " 个";
  }

  function scheduleSave() {
    if (saveTimer !== null) clearTimeout(saveTimer);
    saveTimer = setTimeout(() => {
      saveTimer = null;
      invoke("save_selection", { appids: Array.from(selected) });
    }, 300);
  }

  function cancelSave() {
    if (saveTimer !== null) {
      clearTimeout(saveTimer);
      saveTimer = null;
    }
  }

  // One listener for the whole list: a star click toggles the favourite and
  // never reaches the row; any other click in a row toggles its tick box.
  el.gamesList.addEventListener("click", (event) => {
    const target = event.target;
    if (!(target instanceof Element)) return;
    const star = target.closest(".fav-btn");
    if (star && el.gamesList.contains(star)) {
      event.stopPropagation();
      toggleFavorite(Number(star.dataset.fav));
      return;
    }
    const row = target.closest(".game-item");
    if (!row || !el.gamesList.contains(row)) return;
    const box = row.querySelector('input[type="checkbox"]');
    // A click on the box itself has already toggled it.
    if (target !== box) box.checked = !box.checked;
    const appid = Number(row.dataset.appid);
    if (box.checked) {
      selected.add(appid);
      row.classList.add("selected");
    } else {
      selected.delete(appid);
      row.classList.remove("selected");
    }
    updateCount();
    scheduleSave();
  });

  async function toggleFavorite(appid) {
    const result = await invoke("toggle_favorite", { appid });
    if (Array.isArray(result)) {
      favorites = new Set(result.map(Number));
      renderGames();
    }
  }

  el.selectAllBtn.addEventListener("click", () => {
    for (const game of shownGames()) selected.add(game.appid);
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

  el.searchInput.addEventListener("input", () => {
    search = el.searchInput.value;
    renderGames();
  });

  el.favFilterBtn.addEventListener("click", () => {
    onlyFavorites = !onlyFavorites;
    el.favFilterBtn.classList.toggle("active", onlyFavorites);
    el.favFilterBtn.textContent = onlyFavorites ? "★ 只看收藏" : "☆ 只看收藏";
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

  function showModal(modal) {
    modal.style.display = "flex";
  }
  function hideModal(modal) {
    modal.style.display = "none";
  }

  el.clearDataBtn.addEventListener("click", () => showModal(el.clearDataModal));
  el.clearDataCancel.addEventListener("click", () => hideModal(el.clearDataModal));
  el.clearDataOk.addEventListener("click", async () => {
    // A save still pending would write the old selection back after the wipe.
    cancelSave();
    el.clearDataOk.disabled = true;
    await invoke("clear_data", {});
    el.clearDataOk.disabled = false;
    hideModal(el.clearDataModal);
    cancelSave();
    selected = new Set();
    favorites = new Set();
    updateCount();
    renderGames();
  });

  el.uninstallBtn.addEventListener("click", () => {
    el.uninstallConfirm.checked = false;
    el.uninstallOk.disabled = true;
    showModal(el.uninstallModal);
  });
  el.uninstallConfirm.addEventListener("change", () => {
    el.uninstallOk.disabled = !el.uninstallConfirm.checked;
  });
  el.uninstallCancel.addEventListener("click", () => hideModal(el.uninstallModal));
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
    return a && b && a.time === b.time && a.message === b.message;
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
    lastLogs = logs;
    const shown = visibleLogs(logs);
    let html;
    if (shown.length === 0) {
      html = '<div class="log-empty">暂无日志</div>';
    } else {
      const parts = [];
      for (const entry of shown) {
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
    el.logList.scrollTop = el.logList.scrollHeight;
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
    if (!restored) {
      if (Array.isArray(s.favorites)) favorites = new Set(s.favorites.map(Number));
      if (Array.isArray(s.selected)) selected = new Set(s.selected.map(Number));
      restored = true;
      renderGames();
      updateCount();
    }

    // 3. Library: redrawn only when its size changes.
    if (Array.isArray(s.games)) {
      const sizeChanged = s.games.length !== games.length;
      games = s.games;
      if (sizeChanged) renderGames();
      let installed = 0;
      for (const g of games) if (g && g.installed !== false) installed++;
      setText(el.gamesCount, "共 " + games.length + " 个游戏（已安装 " + installed + "）");
    }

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
  }

  // Polls are not serialised: a slow answer does not hold back the next poll.
  async function poll() {
    let snapshot;
    try {
      snapshot = await invoke("get_status", {});
    } catch (e) {
      return;
    }
    if (snapshot === null || typeof snapshot !== "object") return;
    render(snapshot);
  }

  // ---- Start ----------------------------------------------------------------

  if (previewMode) {
    el.uninstallBtn.style.display = "none";
    el.footerSep.style.display = "none";
  }
  poll();
  setInterval(poll, 1000);
})();
