// The status parts of a snapshot: the Steam badge and alert, the counters,
// the status block with its buttons and the idled games' tags, the warning
// box, and what screen readers hear of a change.
import { setClass, setDisplay, setText } from "./dom.js";
import { escapeHtml, formatCount, formatDuration, formatTimeParts } from "./format.js";
import { text } from "./texts.js";

/** el: the page's elements by id (see app.js). now: the clock (ms). */
export function createStatusView(el, now = () => Date.now()) {
  let lastTagsHtml = null;
  let lastHeartbeatShown = null;
  let heard = null;

  // Status changes read out by screen readers (politely, between other
  // speech): idling started or stopped, Steam seen or lost, a new error.
  function announceChanges(s, idleCount) {
    const current = {
      idling: !!s.idling,
      steam: !!s.steamRunning,
      error: typeof s.idleError === "string" ? s.idleError : "",
    };
    const parts = [];
    if (heard !== null) {
      if (current.idling && !heard.idling) parts.push(text("heardStarted", { n: formatCount(idleCount) }));
      if (!current.idling && heard.idling) parts.push(text("heardStopped"));
      if (current.steam !== heard.steam) parts.push(current.steam ? text("steamOnline") : text("steamOffline"));
      if (current.error !== "" && current.error !== heard.error) parts.push(current.error);
    }
    heard = current;
    if (parts.length > 0) el.liveStatus.textContent = parts.join(text("heardSeparator"));
  }

  function renderBadge(s) {
    if (s.steamRunning) {
      setClass(el.steamBadge, "badge badge-online");
      setText(el.steamBadgeText, text("steamOnline"));
      setDisplay(el.steamAlert, "none");
    } else {
      setClass(el.steamBadge, "badge badge-offline");
      setText(el.steamBadgeText, text("steamOffline"));
      setDisplay(el.steamAlert, "flex");
    }
  }

  // "9:59:55 AM" with the day period smaller, so that a 12-hour clock fits
  // the counter's box as a 24-hour one does.
  function showLastHeartbeat(ms) {
    const { time, period } = formatTimeParts(ms);
    const key = time + "\n" + period;
    if (key === lastHeartbeatShown) return;
    lastHeartbeatShown = key;
    el.statLastHb.textContent = period === "" ? time : time + " ";
    if (period === "") return;
    const small = document.createElement("span");
    small.className = "stat-period";
    small.textContent = period;
    el.statLastHb.appendChild(small);
  }

  function renderStatus(s) {
    // Counters.
    setText(el.statHeartbeat, formatCount(s.heartbeatCount || 0));
    const duration = s.idling && s.idleStartedAt ? now() - s.idleStartedAt : 0;
    setText(el.statDuration, formatDuration(duration));
    const idleApps = Array.isArray(s.idleApps) ? s.idleApps : [];
    setText(el.statGames, formatCount(idleApps.length));
    showLastHeartbeat(s.lastHeartbeat);

    // Status block, buttons and the tags of the idled games.
    let tagsHtml = "";
    if (s.idling) {
      setText(el.statusIcon, "▶");
      setClass(el.statusIcon, "status-icon active");
      setText(el.statusTitle, text("idlingTitle"));
      setText(el.statusSubtitle, text("idlingSubtitle"));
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
      setText(el.statusTitle, text("idleTitle"));
      setText(el.statusSubtitle, text("idleSubtitle"));
      setDisplay(el.startBtn, "");
      setDisplay(el.stopBtn, "none");
    }
    if (tagsHtml !== lastTagsHtml) {
      el.currentGames.innerHTML = tagsHtml;
      lastTagsHtml = tagsHtml;
    }

    // Warning box, as plain text.
    if (typeof s.idleError === "string" && s.idleError !== "") {
      setText(el.idleError, s.idleError);
      setDisplay(el.idleError, "block");
    } else {
      setDisplay(el.idleError, "none");
    }
    return idleApps;
  }

  return { renderBadge, renderStatus, announceChanges };
}
