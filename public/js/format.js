// Formatting of values for display: durations, clock times, play time, and
// HTML escaping for the few places that build markup from text.
import { text } from "./texts.js";

const ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
export function escapeHtml(value) {
  return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

function pad2(n) {
  return n < 10 ? "0" + n : String(n);
}

// "HH:MM:SS"; hours run past 99 rather than wrap.
export function formatDuration(ms) {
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
export function formatTime(ms) {
  if (!ms) return text("noTime");
  timeFormat ??= new Intl.DateTimeFormat("zh-CN", {
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
    hourCycle: "h23",
  });
  return timeFormat.format(new Date(ms));
}

// "已玩 12.5 小时"; nothing for a game never played.
export function playtimeText(minutes) {
  if (!(typeof minutes === "number" && minutes > 0)) return "";
  const hours = Math.max(0.1, Math.round(minutes / 6) / 10);
  return text("playtime", { hours: String(hours) });
}
