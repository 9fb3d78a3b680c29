// The ticked games and the favourites. Ticks are saved 300 ms after the last
// change (and at once when the page goes away); favourites are the back
// end's: each star asks it and takes the list it answers.
import { formatCount } from "./format.js";
import { text } from "./texts.js";

/**
 * invoke     the bridge's command call
 * countNode  the "已选 N 个" line
 * onFavoritesChanged  called after the favourites changed
 */
export function createSelection({ invoke, countNode, onFavoritesChanged }) {
  let selected = new Set();
  let favorites = new Set();
  let saveTimer = null;

  // The count's own text node is rewritten in place: a new node would have
  // to be given a new layout object.
  function updateCount() {
    const value = text("selectedCount", { n: formatCount(selected.size) });
    const node = countNode.firstChild;
    if (node !== null && node.nodeType === Node.TEXT_NODE && node.nextSibling === null) {
      if (node.data !== value) node.data = value;
    } else {
      countNode.textContent = value;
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

  function changed() {
    updateCount();
    scheduleSave();
  }

  return {
    isSelected: (appid) => selected.has(appid),
    isFavorite: (appid) => favorites.has(appid),
    selected: () => Array.from(selected),
    // The saved sets, as the first poll hands them over.
    restore(savedSelected, savedFavorites) {
      if (Array.isArray(savedFavorites)) favorites = new Set(savedFavorites.map(Number));
      if (Array.isArray(savedSelected)) selected = new Set(savedSelected.map(Number));
      updateCount();
    },
    toggle(appid) {
      if (selected.has(appid)) selected.delete(appid);
      else selected.add(appid);
      changed();
    },
    selectAll(appids) {
      for (const appid of appids) selected.add(appid);
      changed();
    },
    clear() {
      selected.clear();
      changed();
    },
    // After the back end dropped every saved setting.
    forget() {
      cancelSave();
      selected = new Set();
      favorites = new Set();
      updateCount();
    },
    cancelSave,
    // After a change of language.
    relabel: updateCount,
    async toggleFavorite(appid) {
      const result = await invoke("toggle_favorite", { appid });
      if (Array.isArray(result)) {
        favorites = new Set(result.map(Number));
        onFavoritesChanged();
      }
    },
  };
}
