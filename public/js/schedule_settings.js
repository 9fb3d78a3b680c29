// The schedule in the settings dialog: the "按计划挂机" switch and the daily
// windows of local time (days Monday to Sunday, a start and an end). A
// window whose end is not after its start crosses midnight and says so.
// Each change that leaves every window valid is sent at once, like the
// dialog's other settings; a wrong field shows its error under its window
// and nothing is sent until it is put right.
import { setDisplay, setText } from "./dom.js";
import { text } from "./texts.js";

// ISO weekday numbers (1 Monday … 7 Sunday).
export const DAYS = [1, 2, 3, 4, 5, 6, 7];

// Each day's short name (on its toggle) and full name (for assistive
// technology), in the language in force.
const DAY_NAMES = {
  1: () => [text("dayShort1"), text("dayLong1")],
  2: () => [text("dayShort2"), text("dayLong2")],
  3: () => [text("dayShort3"), text("dayLong3")],
  4: () => [text("dayShort4"), text("dayLong4")],
  5: () => [text("dayShort5"), text("dayLong5")],
  6: () => [text("dayShort6"), text("dayLong6")],
  7: () => [text("dayShort7"), text("dayLong7")],
};

// "18:00" -> 1080; also "8:00" and full-width "１８：００"; anything else
// (hours past 23, minutes past 59, other forms) -> null.
export function parseClock(value) {
  const m = /^([0-9]{1,2}):([0-9]{2})$/.exec(String(value ?? "").normalize("NFKC").trim());
  if (!m) return null;
  const hours = Number(m[1]);
  const minutes = Number(m[2]);
  return hours <= 23 && minutes <= 59 ? hours * 60 + minutes : null;
}

export function clockText(minute) {
  const pad = (n) => (n < 10 ? "0" + n : String(n));
  return pad(Math.floor(minute / 60)) + ":" + pad(minute % 60);
}

// A window that settings.json holds, as the form edits it: { days (sorted
// ISO numbers), start, end (texts as typed) }. Days out of range are left
// out.
export function draftOf(window) {
  const w = window !== null && typeof window === "object" ? window : {};
  const days = Array.isArray(w.days) ? DAYS.filter((d) => w.days.includes(d)) : [];
  return {
    days,
    start: typeof w.start === "string" ? w.start : "",
    end: typeof w.end === "string" ? w.end : "",
  };
}

// A new window: every day, in the evening.
export function newDraft() {
  return { days: DAYS.slice(), start: "18:00", end: "23:00" };
}

// One window of the form as settings.json keeps it, with the line shown
// under it; or the error of each wrong field.
// -> { ok: true, window: {days, start, end}, note }
//  | { ok: false, errors: { days?, start?, end? } }
export function readWindow(draft) {
  const errors = {};
  const start = parseClock(draft.start);
  const end = parseClock(draft.end);
  if (draft.days.length === 0) errors.days = text("scheduleNoDays");
  if (start === null) errors.start = text("scheduleBadStart");
  if (end === null) errors.end = text("scheduleBadEnd");
  if (Object.keys(errors).length > 0) return { ok: false, errors };
  const window = { days: DAYS.filter((d) => draft.days.includes(d)), start: clockText(start), end: clockText(end) };
  return { ok: true, window, note: windowNote(start, end) };
}

// What a window's times mean when they are not plain: one that ends at or
// before its start runs past midnight into the next day.
export function windowNote(start, end) {
  if (end === start) return text("scheduleAllDay", { start: clockText(start) });
  if (end < start) return text("scheduleOvernight", { end: clockText(end) });
  return "";
}

// Every window of the form: the windows to send, or null while one is wrong.
export function readSchedule(drafts) {
  const windows = [];
  for (const draft of drafts) {
    const read = readWindow(draft);
    if (!read.ok) return null;
    windows.push(read.window);
  }
  return windows;
}

function makeWindowRow() {
  const row = document.createElement("div");
  row.className = "schedule-window";
  row.setAttribute("role", "group");
  const days = document.createElement("div");
  days.className = "schedule-days";
  for (const day of DAYS) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "day-toggle";
    b.dataset.day = String(day);
    days.appendChild(b);
  }
  const times = document.createElement("div");
  times.className = "schedule-times";
  const time = (part) => {
    const input = document.createElement("input");
    input.type = "text";
    input.className = "time-input";
    input.dataset.part = part;
    input.inputMode = "numeric";
    input.maxLength = 5;
    input.autocomplete = "off";
    input.placeholder = part === "start" ? "18:00" : "23:00";
    return input;
  };
  const remove = document.createElement("button");
  remove.type = "button";
  remove.className = "link-btn schedule-remove";
  const to = document.createElement("span");
  to.className = "schedule-to";
  times.append(time("start"), to, time("end"), remove);
  const note = document.createElement("p");
  note.className = "schedule-note";
  row.append(days, times, note);
  labelRow(row);
  return row;
}

// The texts of a window's row that do not depend on its values: the days'
// names, "至" between the times, the remove button.
function labelRow(row) {
  for (const b of row.querySelectorAll(".day-toggle")) {
    const [short, long] = DAY_NAMES[b.dataset.day]();
    setText(b, short);
    b.setAttribute("aria-label", long);
  }
  setText(row.querySelector(".schedule-to"), " " + text("scheduleTo") + " ");
  setText(row.querySelector(".schedule-remove"), text("scheduleRemove"));
}

/**
 * el      the page's elements by id: setSchedule, scheduleWindows,
 *         scheduleAdd, scheduleEmpty
 * change  sends settings fields (set_settings); answers "" when they hold,
 *         else the error text (the settings dialog shows it)
 */
export function createScheduleSettings({ el, change }) {
  let drafts = [];
  // The windows that hold (as last received), to tell a new answer from an
  // answer that leaves the user's drafts as they are.
  let saved = "[]";
  const rows = [];

  function setRowCount(n) {
    while (rows.length < n) {
      const row = makeWindowRow();
      rows.push(row);
      el.scheduleWindows.appendChild(row);
    }
    while (rows.length > n) rows.pop().remove();
    setDisplay(el.scheduleEmpty, n === 0 ? "" : "none");
  }

  // Shows one window: its days, times, and the line under it (the error of
  // a wrong field, else what its times mean).
  function drawRow(i) {
    const row = rows[i];
    const draft = drafts[i];
    const read = readWindow(draft);
    const errors = read.ok ? {} : read.errors;
    row.setAttribute("aria-label", text("scheduleWindowLabel", { n: i + 1 }));
    for (const b of row.querySelectorAll(".day-toggle")) {
      const on = draft.days.includes(Number(b.dataset.day));
      b.setAttribute("aria-pressed", String(on));
      b.classList.toggle("on", on);
    }
    for (const input of row.querySelectorAll(".time-input")) {
      const part = input.dataset.part;
      if (input.value !== draft[part]) input.value = draft[part];
      const n = i + 1;
      input.setAttribute("aria-label", part === "start" ? text("scheduleStartLabel", { n }) : text("scheduleEndLabel", { n }));
      input.setAttribute("aria-invalid", String(Boolean(errors[part])));
    }
    row.querySelector(".schedule-remove").setAttribute("aria-label", text("scheduleRemoveLabel", { n: i + 1 }));
    const note = row.querySelector(".schedule-note");
    const message = read.ok ? read.note : [errors.days, errors.start, errors.end]
          .filter(Boolean)
          .join(text("scheduleErrorSeparator"));
    setText(note, message);
    note.classList.toggle("setting-error", !read.ok);
    setDisplay(note, message ? "" : "none");
  }

  function drawAll() {
    setRowCount(drafts.length);
    for (let i = 0; i < drafts.length; i++) drawRow(i);
  }

  // The windows last sent, so that a second change event for the same
  // edit (a field losing the focus) sends nothing more.
  let sent = null;

  // Sends the windows once every one is valid and they differ from what
  // holds or was sent.
  async function sendIfValid() {
    const windows = readSchedule(drafts);
    if (windows === null) return;
    const json = JSON.stringify(windows);
    if (json === saved || json === sent) return;
    sent = json;
    if ((await change({ scheduleWindows: windows })) !== "") sent = null;
  }

  // The settings that hold. The form takes their windows when they changed
  // (or on reset: the dialog opens), and otherwise keeps what the user is
  // editing.
  function show(settings, { reset = false } = {}) {
    el.setSchedule.checked = settings.scheduleEnabled === true;
    const windows = Array.isArray(settings.scheduleWindows) ? settings.scheduleWindows : [];
    const json = JSON.stringify(windows);
    if (!reset && json === saved) return;
    saved = json;
    // The answer to the windows sent from here: the form holds them, or
    // edits made while they were on their way, which it keeps.
    if (!reset && json === sent) return;
    drafts = windows.map(draftOf);
    drawAll();
  }

  function rowIndex(node) {
    const row = node.closest(".schedule-window");
    return row ? rows.indexOf(row) : -1;
  }

  el.scheduleWindows.addEventListener("click", (event) => {
    if (!(event.target instanceof Element)) return;
    const i = rowIndex(event.target);
    if (i < 0) return;
    const day = event.target.closest(".day-toggle");
    if (day) {
      const d = Number(day.dataset.day);
      const days = drafts[i].days;
      const next = days.includes(d) ? days.filter((x) => x !== d) : DAYS.filter((x) => x === d || days.includes(x));
      drafts[i] = { ...drafts[i], days: next };
      drawRow(i);
      sendIfValid();
    } else if (event.target.closest(".schedule-remove")) {
      drafts.splice(i, 1);
      drawAll();
      // The focus stays in the dialog: on the next window's remove button,
      // else the previous one's, else the add button.
      const to = rows[Math.min(i, rows.length - 1)];
      (to ? to.querySelector(".schedule-remove") : el.scheduleAdd).focus();
      sendIfValid();
    }
  });

  el.scheduleWindows.addEventListener("change", (event) => {
    const input = event.target;
    if (!(input instanceof HTMLInputElement) || !input.classList.contains("time-input")) return;
    const i = rowIndex(input);
    if (i < 0) return;
    drafts[i] = { ...drafts[i], [input.dataset.part]: input.value };
    drawRow(i);
    sendIfValid();
  });

  el.scheduleAdd.addEventListener("click", () => {
    drafts.push(newDraft());
    drawAll();
    rows[rows.length - 1].querySelector(".time-input").focus();
    sendIfValid();
  });

  el.setSchedule.addEventListener("change", () => change({ scheduleEnabled: el.setSchedule.checked }));

  // After a change of language: every window's texts are written anew; the
  // rows, their values and the focus stay.
  function relabel() {
    for (const row of rows) labelRow(row);
    for (let i = 0; i < drafts.length; i++) drawRow(i);
  }

  return { show, relabel };
}
