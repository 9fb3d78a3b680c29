// The game list: a virtual listbox. The scroller holds a canvas as tall as
// every shown row together, and only the rows in view (plus a few beyond
// each edge) exist as elements. Row elements are kept per AppID while their
// game stays in view, so that a redraw leaves the row under the pointer, its
// loaded cover and the focus where they are; elements of rows that leave are
// reused.
import { setAttr, setText } from "./dom.js";
import { formatCount, playtimeText } from "./format.js";
import { filterGames, gameName, queryKey, sortedLibrary } from "./search.js";
import {
  ROW_HEIGHT,
  firstIndexInView,
  keepInPlace,
  rowKeys,
  rowRange,
  rowsPerPage,
  scrollTopFor,
} from "./list_window.js";
import { text } from "./texts.js";

const SPARE_ROWS = 64; // detached row elements kept for reuse

// One row's skeleton, cloned for every new row element. The row is a
// listbox option that carries its whole state (ticked as aria-selected;
// favourite and play time in its label): the tick mark and the star inside
// are pictures for the pointer, hidden from assistive technology, and the
// keyboard reaches them through the row (Space, F, the context menu).
function makeRowTemplate() {
  const row = document.createElement("div");
  row.className = "game-item";
  row.setAttribute("role", "option");
  const box = document.createElement("span");
  box.className = "check";
  box.setAttribute("aria-hidden", "true");
  row.appendChild(box);
  row.appendChild(document.createElement("div")); // cover slot
  const info = document.createElement("div");
  info.className = "game-info";
  info.setAttribute("aria-hidden", "true");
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
  const goal = document.createElement("small");
  goal.className = "game-goal";
  meta.appendChild(goal);
  // A thin bar under the name: the goal's progress (hidden without a goal).
  const bar = document.createElement("div");
  bar.className = "goal-bar";
  bar.appendChild(document.createElement("div")).className = "goal-fill";
  info.appendChild(name);
  info.appendChild(bar);
  info.appendChild(meta);
  row.appendChild(info);
  const star = document.createElement("span");
  star.className = "fav-btn";
  star.setAttribute("aria-hidden", "true");
  row.appendChild(star);
  return row;
}

function makeEmptyCoverTemplate() {
  const div = document.createElement("div");
  div.className = "game-cover game-cover-empty";
  div.textContent = "🎮";
  div.setAttribute("aria-hidden", "true");
  return div;
}

function emptyLine(value) {
  const div = document.createElement("div");
  div.className = "empty";
  div.textContent = value;
  return div;
}

/**
 * list        the listbox element (#gamesList)
 * countNode   the library count line
 * coverUrl    path -> URL the page may load ("" for none)
 * selection   { isSelected(appid), isFavorite(appid) }
 * isIdling    appid -> whether the game idles now
 * goalOf      appid -> the game's goal ({ progress, fraction, reached }) or null
 * onTick, onFavorite   called with an AppID for a tick or a star
 * onMenu      called with (appid, x, y) for the row's context menu (x and y
 *             in the page's viewport)
 * onShownChange  called after a redraw changed the shown games
 */
export function createGameList({
  list,
  countNode,
  coverUrl,
  selection,
  isIdling,
  goalOf = () => null,
  onTick,
  onFavorite,
  onMenu,
  onShownChange,
}) {
  let games = [];
  let query = "";
  let onlyFavorites = false;
  let onlyGoals = false;
  let order = "library";
  let lastPlayed = () => 0;
  // The library in the chosen order with its search keys, made again only
  // when the library, the order or (for the last-played order) the play
  // time changes; null: to be made.
  let sorted = null;
  // The shown games (favourites filter and search applied), in that order.
  let shown = [];
  // AppID of the row that the keyboard works on (the listbox's active option).
  let activeId = null;
  // Drawn rows: key -> element.
  const drawn = new Map();
  const spare = [];
  const rowTemplate = makeRowTemplate();
  const emptyCoverTemplate = makeEmptyCoverTemplate();

  const canvas = document.createElement("div");
  canvas.className = "games-canvas";
  canvas.setAttribute("role", "presentation");
  const rowsBox = document.createElement("div");
  rowsBox.className = "games-rows";
  rowsBox.setAttribute("role", "presentation");
  canvas.appendChild(rowsBox);

  // Installed games of the library; null until a library arrived.
  let installedCount = null;

  function showCount() {
    if (installedCount === null) return;
    setText(countNode, text("gamesCount", { total: formatCount(games.length), installed: formatCount(installedCount) }));
  }

  function setLibrary(next) {
    games = next.filter((g) => g !== null && typeof g === "object");
    sorted = null;
    installedCount = 0;
    for (const g of games) if (g.installed !== false) installedCount++;
    showCount();
  }

  // After a change of language: every text of the list is written anew;
  // rows keep their cover.
  function relabel() {
    showCount();
    spare.length = 0;
    for (const row of drawn.values()) row._shows = { icon: row._shows?.icon };
    render();
  }

  function sortedGames() {
    sorted ??= sortedLibrary(games, order, lastPlayed);
    return sorted;
  }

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
  function renderRow(row, game, at) {
    const was = row._shows || {};
    const appid = game.appid;
    const name = gameName(game);
    const installed = game.installed !== false;
    const isSelected = selection.isSelected(appid);
    const isFav = selection.isFavorite(appid);
    const idling = isIdling(appid);
    const info = row.childNodes[2];
    const meta = info.lastChild;
    const star = row.lastChild;
    const goal = goalOf(appid);
    const goalText = goal ? goal.progress : "";
    const fraction = goal ? goal.fraction : 0;
    const reached = goal ? goal.reached : false;

    if (was.appid !== appid) {
      row.dataset.appid = appid;
      row.id = "game-" + appid;
      star.dataset.fav = appid;
      meta.firstChild.data = text("appIdLabel", { appid });
    }
    if (was.name !== name) {
      info.firstChild.textContent = name;
      info.firstChild.title = name;
    }
    if (was.icon !== game.icon || !row.childNodes[1].classList.contains("game-cover")) {
      row.replaceChild(makeCover(game.icon), row.childNodes[1]);
    }
    if (was.installed !== installed) {
      const tag = meta.childNodes[2];
      tag.className = installed ? "tag-installed" : "tag-notinstalled";
      tag.textContent = installed ? text("installed") : text("notInstalled");
    }
    if (was.isSelected !== isSelected) {
      row.classList.toggle("selected", isSelected);
      row.setAttribute("aria-selected", String(isSelected));
    }
    if (was.idling !== idling) row.classList.toggle("idling", idling);
    if (was.isFav !== isFav) {
      star.className = isFav ? "fav-btn is-fav" : "fav-btn";
      star.textContent = isFav ? "★" : "☆";
      star.title = isFav ? text("favoriteOn") : text("favoriteOff");
    }
    const played = playtimeText(game.playtimeForever);
    if (was.played !== played) meta.childNodes[3].textContent = played;
    if (was.hasGoal !== (goal !== null)) row.classList.toggle("has-goal", goal !== null);
    if (was.reached !== reached) row.classList.toggle("goal-reached", reached);
    if (was.goalText !== goalText || was.reached !== reached) {
      const mark = reached ? text("goalReachedMark") + " " : "";
      meta.childNodes[4].textContent = goalText === "" ? "" : mark + goalText;
    }
    if (was.fraction !== fraction) info.childNodes[1].firstChild.style.transform = "scaleX(" + fraction + ")";
    if (
      was.name !== name ||
      was.appid !== appid ||
      was.installed !== installed ||
      was.isFav !== isFav ||
      was.played !== played ||
      was.idling !== idling ||
      was.goalText !== goalText ||
      was.reached !== reached
    ) {
      row.setAttribute("aria-label", rowLabel({ name, appid, installed, isFav, played, idling, goalText, reached }));
    }
    if (was.index !== at) row.setAttribute("aria-posinset", String(at + 1));
    if (was.size !== shown.length) row.setAttribute("aria-setsize", String(shown.length));
    row._shows = {
      game,
      appid,
      name,
      icon: game.icon,
      installed,
      isSelected,
      isFav,
      idling,
      played,
      hasGoal: goal !== null,
      goalText,
      fraction,
      reached,
      index: at,
      size: shown.length,
    };
  }

  // Brings the drawn rows in line with `shown` and the scroll position.
  function drawRows() {
    if (canvas.parentNode !== list) return;
    const [first, last] = rowRange(list.scrollTop, list.clientHeight, shown.length);
    const keys = rowKeys(shown, first, last);
    const wanted = new Set(keys);
    for (const [key, row] of drawn) {
      if (wanted.has(key)) continue;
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
    const offset = "translateY(" + first * ROW_HEIGHT + "px)";
    if (rowsBox.style.transform !== offset) rowsBox.style.transform = offset;
    markActive();
  }

  function dropRows() {
    for (const row of drawn.values()) {
      row.remove();
      if (spare.length < SPARE_ROWS) spare.push(row);
    }
    drawn.clear();
  }

  // The row that a redraw keeps in its place on screen: the one under the
  // pointer, else the active row while the list has the focus.
  function anchorId() {
    const hovered = rowsBox.querySelector(".game-item:hover");
    if (hovered) return Number(hovered.dataset.appid);
    if (document.activeElement === list) return activeId;
    return null;
  }

  // Filters the sorted library anew and redraws the list. toTop: a new
  // search, filter or order starts at the top; otherwise the row under the
  // pointer (or the focused row) stays where it is on screen even when the
  // new list moves it.
  function render({ toTop = false } = {}) {
    const anchor = toTop ? null : anchorId();
    const before = anchor === null ? -1 : shown.findIndex((g) => g.appid === anchor);
    const wasTop = list.scrollTop;
    shown = filterGames(sortedGames(), {
      query,
      onlyFavorites,
      isFavorite: selection.isFavorite,
      onlyGoals,
      hasGoal: (appid) => goalOf(appid) !== null,
    });
    onShownChange?.(shown.length, games.length);
    if (shown.length === 0) {
      let value;
      if (games.length === 0) value = text("emptyNoGames");
      else if (onlyGoals) value = text("emptyNoGoals");
      else if (onlyFavorites) value = text("emptyNoFavorites");
      else value = text("emptyNoMatch");
      dropRows();
      list.replaceChildren(emptyLine(value));
      list.removeAttribute("aria-activedescendant");
      return;
    }
    if (canvas.parentNode !== list) list.replaceChildren(canvas);
    const height = shown.length * ROW_HEIGHT + "px";
    if (canvas.style.height !== height) canvas.style.height = height;
    if (toTop) {
      list.scrollTop = 0;
    } else if (before >= 0) {
      const after = shown.findIndex((g) => g.appid === anchor);
      if (after >= 0 && after !== before) list.scrollTop = keepInPlace(before, after, wasTop);
    }
    drawRows();
  }

  function rowOf(appid) {
    return drawn.get(String(appid)) || null;
  }

  // Redraws the row of one game, if drawn, after its tick changed.
  function redrawRow(appid) {
    const row = rowOf(appid);
    if (row) renderRow(row, row._shows.game, row._shows.index);
  }

  // Redraws the drawn rows in place (the idling marks changed).
  function redrawRows() {
    for (const row of drawn.values()) renderRow(row, row._shows.game, row._shows.index);
  }

  // Marks the active row and names it to assistive technology.
  function markActive() {
    for (const [key, row] of drawn) {
      const on = key === String(activeId);
      if (row.classList.contains("active") !== on) row.classList.toggle("active", on);
    }
    const row = activeId === null ? null : rowOf(activeId);
    if (row) setAttr(list, "aria-activedescendant", row.id);
    else list.removeAttribute("aria-activedescendant");
  }

  function activeIndex() {
    return activeId === null ? -1 : shown.findIndex((g) => g.appid === activeId);
  }

  function setActive(at) {
    activeId = shown[at].appid;
    list.scrollTop = scrollTopFor(at, list.scrollTop, list.clientHeight, shown.length);
    drawRows();
  }

  function rowAt(target) {
    if (!(target instanceof Element)) return null;
    const row = target.closest(".game-item");
    return row && list.contains(row) ? row : null;
  }

  // One listener for the whole list: a star click toggles the favourite;
  // any other click in a row toggles its tick.
  list.addEventListener("click", (event) => {
    const row = rowAt(event.target);
    if (!row) return;
    const appid = Number(row.dataset.appid);
    if (activeId !== appid) {
      activeId = appid;
      markActive();
    }
    if (event.target.closest(".fav-btn")) onFavorite(appid);
    else onTick(appid);
  });

  // A click in a row gives the list the focus, so that the keys work on
  // the row that was clicked.
  list.addEventListener("mousedown", (event) => {
    if (event.button !== 0 && event.button !== 2) return;
    if (!rowAt(event.target)) return;
    event.preventDefault();
    if (document.activeElement !== list) list.focus({ preventScroll: true });
  });

  list.addEventListener("contextmenu", (event) => {
    const row = rowAt(event.target);
    if (!row) return;
    event.preventDefault();
    const appid = Number(row.dataset.appid);
    activeId = appid;
    markActive();
    onMenu(appid, event.clientX, event.clientY);
  });

  list.addEventListener("scroll", drawRows, { passive: true });
  if (typeof ResizeObserver === "function") new ResizeObserver(drawRows).observe(list);

  list.addEventListener("focus", () => {
    if (shown.length > 0 && activeIndex() < 0) {
      activeId = shown[firstIndexInView(list.scrollTop, shown.length)].appid;
      markActive();
    }
  });
  list.addEventListener("pointerdown", () => list.classList.remove("keyboard"));

  // Opens the context menu of the active row, below it.
  function menuForActive(from) {
    setActive(from);
    const row = rowOf(activeId);
    const box = (row || list).getBoundingClientRect();
    onMenu(activeId, box.left + 24, box.top + (row ? box.height : 0));
  }

  // The list as a listbox: arrows, Home/End and Page Up/Down move the active
  // row, Space ticks it, F stars it, the Menu key (or Shift+F10) opens its
  // context menu. The focus stays on the list.
  list.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.isComposing) return;
    if (shown.length === 0) return;
    const at = activeIndex();
    const from = at < 0 ? firstIndexInView(list.scrollTop, shown.length) : at;
    let to;
    switch (event.key) {
      case "ArrowDown":
        to = at < 0 ? from : from + 1;
        break;
      case "ArrowUp":
        to = at < 0 ? from : from - 1;
        break;
      case "Home":
        to = 0;
        break;
      case "End":
        to = shown.length - 1;
        break;
      case "PageDown":
        to = from + rowsPerPage(list.clientHeight);
        break;
      case "PageUp":
        to = from - rowsPerPage(list.clientHeight);
        break;
      case " ":
        event.preventDefault();
        list.classList.add("keyboard");
        setActive(from);
        onTick(activeId);
        return;
      case "f":
      case "F":
        event.preventDefault();
        list.classList.add("keyboard");
        setActive(from);
        onFavorite(activeId);
        return;
      case "ContextMenu":
        event.preventDefault();
        list.classList.add("keyboard");
        menuForActive(from);
        return;
      case "F10":
        if (!event.shiftKey) return;
        event.preventDefault();
        list.classList.add("keyboard");
        menuForActive(from);
        return;
      default:
        return;
    }
    event.preventDefault();
    list.classList.add("keyboard");
    setActive(Math.max(0, Math.min(shown.length - 1, to)));
  });

  return {
    setLibrary,
    relabel,
    setQuery(search) {
      query = queryKey(search);
    },
    setOnlyFavorites(value) {
      onlyFavorites = value;
    },
    // The goals filter ("有目标的游戏").
    setOnlyGoals(value) {
      onlyGoals = value;
    },
    onlyGoals: () => onlyGoals,
    // The sort order and the last-played lookup that "last_played" uses.
    setOrder(value, lastPlayedOf) {
      if (value === order && !lastPlayedOf) return;
      order = value;
      if (lastPlayedOf) lastPlayed = lastPlayedOf;
      sorted = null;
    },
    // New play time arrived: the last-played order is made again.
    playtimeChanged() {
      if (order === "last_played") sorted = null;
    },
    render,
    redrawRow,
    redrawRows,
    // Moves the focus into the list, on its first row (from the search box).
    enter() {
      list.focus({ preventScroll: true });
      if (shown.length > 0) {
        list.classList.add("keyboard");
        setActive(0);
      }
    },
    shown: () => shown,
    sorted: () => sortedGames(),
    gameOf: (appid) => games.find((g) => g.appid === appid) || null,
  };
}

// A row's name for assistive technology: the game, its AppID, whether it is
// installed, a favourite, idling, its play time and its goal's progress.
export function rowLabel({ name, appid, installed, isFav, played, idling, goalText = "", reached = false }) {
  let goal = "";
  if (goalText !== "") goal = text(reached ? "rowLabelGoalReached" : "rowLabelGoal", { progress: goalText });
  return (
    text("rowLabel", { name, appid, installed: installed ? text("installed") : text("notInstalled") }) +
    (isFav ? text("rowLabelFavorite") : "") +
    (idling ? text("rowLabelIdling") : "") +
    (played ? text("rowLabelPlaytime", { played }) : "") +
    goal
  );
}
