// The run log: the entries of each poll, shown from the newest clear on.
// New entries are appended and entries that left the back end's bounded log
// are removed, so that a new line costs one line. The log follows its end
// while the user is at the bottom; scrolled up, it stays where the user is
// and a "新消息 ↓" button leads back down.
import { formatTime } from "./format.js";
import { text } from "./texts.js";

function sameEntry(a, b) {
  return a === b || (!!a && !!b && a.time === b.time && a.message === b.message);
}

// Entries that the user cleared from view are dropped from the front: those
// up to `mark`, the last entry shown at the clear. When the marked entry has
// left the back end's bounded log, everything older left with it, so every
// entry still there is newer than the clear.
export function visibleLogs(logs, mark) {
  if (mark === null) return logs;
  for (let i = logs.length - 1; i >= 0; i--) {
    if (sameEntry(logs[i], mark)) return logs.slice(i + 1);
  }
  return logs;
}

// How `next` follows from `shown`: the number of entries dropped from the
// front of `shown` and the index in `next` from which entries are new; null
// when `next` does not continue `shown` (it is drawn anew).
export function logDelta(shown, next) {
  for (let drop = 0; drop <= shown.length; drop++) {
    const kept = shown.length - drop;
    if (kept > next.length) continue;
    let same = true;
    for (let i = 0; i < kept; i++) {
      if (!sameEntry(shown[drop + i], next[i])) {
        same = false;
        break;
      }
    }
    if (same) return kept === 0 && shown.length > 0 && next.length > 0 ? null : { drop, from: kept };
  }
  return null;
}

/** box: the log's scroller; newButton: the "新消息 ↓" button. */
export function createRunLog({ box, newButton }) {
  let clearMark = null;
  let lastLogs = [];
  // The entries drawn as lines (empty: the "暂无日志" line is drawn).
  let drawn = null;

  function line(entry) {
    const e = entry || {};
    const div = document.createElement("div");
    div.className = "log-line";
    const time = document.createElement("span");
    time.className = "log-time";
    time.textContent = formatTime(e.time);
    div.appendChild(time);
    div.appendChild(document.createTextNode(String(e.message ?? "")));
    return div;
  }

  function emptyLine() {
    const div = document.createElement("div");
    div.className = "log-empty";
    div.textContent = text("logEmpty");
    return div;
  }

  function atBottom() {
    return box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  }

  function showNewButton(on) {
    if (newButton.hidden === on) newButton.hidden = !on;
  }

  function toBottom() {
    box.scrollTop = box.scrollHeight;
    showNewButton(false);
  }

  function draw(entries) {
    const follow = drawn === null || drawn.length === 0 || atBottom();
    if (entries.length === 0) {
      if (drawn === null || drawn.length > 0) box.replaceChildren(emptyLine());
      drawn = [];
      showNewButton(false);
      return;
    }
    const delta = drawn && drawn.length > 0 ? logDelta(drawn, entries) : null;
    if (delta === null) {
      box.replaceChildren(...entries.map(line));
    } else {
      if (delta.drop === 0 && delta.from === entries.length) return; // nothing new
      // Lines that leave from the top take their height with them: a
      // reader scrolled up keeps the line being read in its place.
      let removed = 0;
      for (let i = 0; i < delta.drop; i++) {
        if (!follow) removed += box.firstChild.getBoundingClientRect().height;
        box.firstChild.remove();
      }
      if (removed > 0) box.scrollTop = Math.max(0, box.scrollTop - removed);
      const added = entries.slice(delta.from).map(line);
      if (added.length > 0) box.append(...added);
    }
    drawn = entries;
    if (follow) toBottom();
    else showNewButton(true);
  }

  function render(logs) {
    lastLogs = logs;
    draw(visibleLogs(logs, clearMark));
  }

  function clear() {
    clearMark = lastLogs.length > 0 ? lastLogs[lastLogs.length - 1] : clearMark;
    draw([]);
  }

  box.addEventListener("scroll", () => {
    if (!newButton.hidden && atBottom()) showNewButton(false);
  }, { passive: true });
  newButton.addEventListener("click", () => {
    toBottom();
    box.focus({ preventScroll: true });
  });

  // After a change of language: every line anew, its time in the new format.
  function relabel() {
    drawn = null;
    draw(visibleLogs(lastLogs, clearMark));
  }

  return { render, clear, relabel };
}
