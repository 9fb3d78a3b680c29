// The program's settings (get_settings / set_settings): the settings
// dialog's form, the sort order of the list, and the play time read from
// Steam's files (get_playtime), which the last-played order uses.
import { errorText } from "./bridge.js";
import { setDisplay, setText } from "./dom.js";
import { formatTime } from "./format.js";
import { text } from "./texts.js";

function wholeNumber(input) {
  const n = Math.floor(Number(input.value));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/**
 * el             the page's elements by id
 * invoke         the bridge's command call
 * onSortChanged  called when the order in force changed
 * onPlaytime     called when new play time arrived
 * onLanguage     called with the language in force ("zh-CN", "en") that an
 *                answer of the back end names
 * onShow         called with the settings that hold whenever the form shows
 *                them ({ reset: true } when the dialog opens), for the parts
 *                of the form that live in their own modules
 */
export function createSettings({ el, invoke, onSortChanged, onPlaytime, onLanguage = () => {}, onShow = () => {} }) {
  let settings = { sort: "library" };
  let playtime = { readAt: 0, apps: {} };

  function lastPlayed(game) {
    const app = playtime.apps[String(game.appid)];
    return app && typeof app.lastPlayed === "number" ? app.lastPlayed : 0;
  }

  // Without a tray there is nothing to close the window into, and a start
  // that shows only a tray icon would show nothing: both hidden starts are
  // unavailable, and the note says why.
  function showTrayNote() {
    const noTray = settings.trayAvailable === false;
    setDisplay(el.settingsNoTray, noTray ? "" : "none");
    if (noTray) setText(el.settingsNoTray, text("noTrayHidden"));
    for (const box of [el.setStartWithSystem, el.setStartHidden]) {
      if (box.disabled !== noTray) box.disabled = noTray;
      const label = box.closest("label");
      if (label) label.classList.toggle("disabled", noTray);
    }
  }

  function showSettings({ reset = false } = {}) {
    el.setStartWithSystem.checked = settings.startWithSystem === true;
    el.setStartHidden.checked = settings.startHidden === true;
    el.setResume.checked = settings.resume === true;
    const after = Number.isInteger(settings.stopAfterMinutes) ? settings.stopAfterMinutes : 0;
    el.setStopHours.value = String(Math.floor(after / 60));
    el.setStopMinutes.value = String(after % 60);
    el.setStopAtHours.value = String(Number.isInteger(settings.stopAtHours) ? settings.stopAtHours : 0);
    if (el.sortSelect.value !== settings.sort) el.sortSelect.value = settings.sort;
    // A choice that this version does not offer shows as none of its own.
    const chosen = typeof settings.language === "string" ? settings.language : "system";
    if (el.setLanguage.value !== chosen) el.setLanguage.value = chosen;
    showTrayNote();
    onShow(settings, { reset });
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
    if (sortChanged) onSortChanged();
    if (typeof answer.uiLanguage === "string") onLanguage(answer.uiLanguage);
    return true;
  }

  async function load() {
    try {
      takeSettings(await invoke("get_settings", {}));
    } catch (e) {
      // The defaults stay.
    }
  }

  // Sends one change; every change takes effect at once. A refused or
  // failed change shows why and puts the form back to what holds. The
  // answer is the error text, or "" when the change holds.
  async function change(fields) {
    setDisplay(el.settingsError, "none");
    try {
      if (!takeSettings(await invoke("set_settings", { settings: fields }))) showSettings();
      return "";
    } catch (e) {
      const message = errorText(e);
      setText(el.settingsError, message);
      setDisplay(el.settingsError, "block");
      showSettings();
      return message;
    }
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
    showPlaytimeInfo();
    onPlaytime();
  }

  function showPlaytimeInfo() {
    setText(el.playtimeInfo, playtime.readAt ? text("playtimeReadAt", { time: formatTime(playtime.readAt) }) : "");
  }

  // After a change of language: the texts that this part wrote.
  function relabel() {
    showPlaytimeInfo();
    showTrayNote();
  }

  function openDialog(dialog) {
    setDisplay(el.settingsError, "none");
    showSettings({ reset: true });
    dialog.open();
    refreshTrayNote();
  }

  el.setStartWithSystem.addEventListener("change", () => change({ startWithSystem: el.setStartWithSystem.checked }));
  el.setStartHidden.addEventListener("change", () => change({ startHidden: el.setStartHidden.checked }));
  el.setResume.addEventListener("change", () => change({ resume: el.setResume.checked }));
  const changeDuration = () =>
    change({ stopAfterMinutes: wholeNumber(el.setStopHours) * 60 + wholeNumber(el.setStopMinutes) });
  el.setStopHours.addEventListener("change", changeDuration);
  el.setStopMinutes.addEventListener("change", changeDuration);
  el.setStopAtHours.addEventListener("change", () => change({ stopAtHours: wholeNumber(el.setStopAtHours) }));
  // The answer names the language now in force; the page follows it.
  el.setLanguage.addEventListener("change", () => change({ language: el.setLanguage.value }));
  // The list follows a new order at once; one that cannot be saved is
  // undone, and the line under the tools says why.
  el.sortSelect.addEventListener("change", async () => {
    const before = settings.sort;
    const wanted = el.sortSelect.value;
    setDisplay(el.sortError, "none");
    settings = { ...settings, sort: wanted };
    onSortChanged();
    const failed = await change({ sort: wanted });
    if (failed === "" || settings.sort !== wanted) return;
    settings = { ...settings, sort: before };
    showSettings();
    onSortChanged();
    setText(el.sortError, text("sortFailed", { message: failed }));
    setDisplay(el.sortError, "");
  });

  return { load, loadPlaytime, openDialog, change, relabel, sort: () => settings.sort, lastPlayed };
}
