// The context menu of a game row (right click, the Menu key or Shift+F10):
// start or stop idling this game alone, star it, set its goal, copy its
// AppID, open its store page in the system browser. A menu in the page, so that it looks
// the same in both webviews.
import { setText } from "./dom.js";
import { text } from "./texts.js";

// The store page of a game: the one web address that the window hands to
// the system browser.
export function storeUrl(appid) {
  return "https://store.steampowered.com/app/" + Number(appid) + "/";
}

/**
 * menu     the menu element ([role=menu]) with its items (data-action)
 * list     the game list, which gets the focus back when the menu closes
 * actions  { isIdling(appid), isFavorite(appid), toggleIdle(appid),
 *            toggleFavorite(appid), setGoal(appid), copyId(appid) }
 */
export function createContextMenu({ menu, list, actions }) {
  const items = Array.from(menu.querySelectorAll('[role="menuitem"]'));
  const item = (action) => items.find((i) => i.dataset.action === action);
  let appid = null;

  function close({ focusList = true } = {}) {
    if (menu.hidden) return;
    menu.hidden = true;
    appid = null;
    if (focusList) list.focus({ preventScroll: true });
  }

  // Opens the menu for one game at (x, y) in the viewport, kept inside it.
  function open(id, x, y) {
    appid = id;
    setText(item("idle"), actions.isIdling(id) ? text("menuStop") : text("menuStart"));
    setText(item("favorite"), actions.isFavorite(id) ? text("menuUnfavorite") : text("menuFavorite"));
    setText(item("goal"), text("menuGoal"));
    setText(item("copy"), text("menuCopyId"));
    setText(item("store"), text("menuStore"));
    item("store").href = storeUrl(id);
    menu.hidden = false;
    const box = menu.getBoundingClientRect();
    const left = Math.max(0, Math.min(x, window.innerWidth - box.width));
    const top = Math.max(0, Math.min(y, window.innerHeight - box.height));
    menu.style.left = left + "px";
    menu.style.top = top + "px";
    items[0].focus();
  }

  menu.addEventListener("click", (event) => {
    const chosen = event.target instanceof Element ? event.target.closest('[role="menuitem"]') : null;
    if (!chosen || appid === null) return;
    const id = appid;
    // The store link goes on to its navigation: the window opens it in the
    // system browser.
    if (chosen.dataset.action !== "store") event.preventDefault();
    close();
    if (chosen.dataset.action === "idle") actions.toggleIdle(id);
    else if (chosen.dataset.action === "favorite") actions.toggleFavorite(id);
    else if (chosen.dataset.action === "goal") actions.setGoal(id);
    else if (chosen.dataset.action === "copy") actions.copyId(id);
  });

  menu.addEventListener("keydown", (event) => {
    const at = items.indexOf(document.activeElement);
    let to = null;
    switch (event.key) {
      case "Escape":
        event.preventDefault();
        close();
        return;
      case "Tab":
        event.preventDefault();
        close();
        return;
      case "ArrowDown":
        to = (at + 1) % items.length;
        break;
      case "ArrowUp":
        to = (at - 1 + items.length) % items.length;
        break;
      case "Home":
        to = 0;
        break;
      case "End":
        to = items.length - 1;
        break;
      case " ":
        event.preventDefault();
        if (at >= 0) items[at].click();
        return;
      default:
        return;
    }
    event.preventDefault();
    items[to].focus();
  });

  // A press anywhere else, a scroll of the list or the window losing the
  // focus closes the menu.
  document.addEventListener(
    "mousedown",
    (event) => {
      if (!menu.hidden && !menu.contains(event.target)) close({ focusList: false });
    },
    true,
  );
  list.addEventListener("scroll", () => close({ focusList: false }), { passive: true });
  window.addEventListener("blur", () => close({ focusList: false }));

  return { open, close, isOpen: () => !menu.hidden };
}

// Puts text on the clipboard; false when neither the clipboard interface
// nor the editing command could do it.
export async function copyText(value) {
  try {
    if (navigator.clipboard && typeof navigator.clipboard.writeText === "function") {
      await navigator.clipboard.writeText(value);
      return true;
    }
  } catch (e) {
    // The editing command below may still work.
  }
  const area = document.createElement("textarea");
  area.value = value;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  const focused = document.activeElement;
  area.select();
  let ok = false;
  try {
    ok = document.execCommand("copy");
  } catch (e) {
    ok = false;
  }
  area.remove();
  if (focused && typeof focused.focus === "function") focused.focus({ preventScroll: true });
  return ok;
}
