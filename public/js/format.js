// Formatting of values for display: durations, clock times, counts, play
// time, and HTML escaping for the few places that build markup from text.
// Clock times and numbers follow the page's language: zh-CN keeps its
// 24-hour clock and plain digits; English uses the system's 12- or 24-hour
// clock and thousands separators.
import { language, text } from "./texts.js";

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

function supported(locale) {
  try {
    return Intl.DateTimeFormat.supportedLocalesOf([locale]).length > 0;
  } catch (e) {
    return false;
  }
}

// The locale that English texts format with, and the system's clock: the
// system's own locale when it is an English one (en-US, en-GB), else plain
// "en"; the hour cycle of the system's locale (en-US: 12-hour, en-GB,
// de-DE, zh-CN: 24-hour).
export function englishLocale(systemLocale) {
  if (typeof systemLocale !== "string" || !supported(systemLocale)) return { locale: "en" };
  const { hourCycle } = new Intl.DateTimeFormat(systemLocale, { hour: "numeric" }).resolvedOptions();
  return { locale: /^en(-|$)/i.test(systemLocale) ? systemLocale : "en", hourCycle };
}

// The formatters of a language, each made when first used (building one
// loads locale data, which the page's start would otherwise wait for).
export function formatsFor(lang, systemLocale) {
  const made = {};
  const once = (name, make) => made[name] ?? (made[name] = make());
  if (lang !== "en") {
    const clock = () =>
      once("time", () =>
        new Intl.DateTimeFormat("zh-CN", { hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" }),
      );
    return {
      time: (ms) => clock().format(ms),
      timeParts: (ms) => clock().formatToParts(ms),
      count: (n) => String(n),
      number: (n) => once("number", () => new Intl.NumberFormat("zh-CN")).format(n),
      hours: (h) => String(h),
    };
  }
  const { locale, hourCycle } = englishLocale(systemLocale);
  const clock = { hour: "numeric", minute: "2-digit", second: "2-digit" };
  // A 24-hour clock shows its leading zero ("09:05:09").
  if (hourCycle) Object.assign(clock, { hourCycle }, /^h2[34]$/.test(hourCycle) ? { hour: "2-digit" } : {});
  const number = (n) => once("number", () => new Intl.NumberFormat(locale)).format(n);
  const time = () => once("time", () => new Intl.DateTimeFormat(locale, clock));
  return {
    time: (ms) => time().format(ms),
    timeParts: (ms) => time().formatToParts(ms),
    count: number,
    number,
    hours: (h) => once("hours", () => new Intl.NumberFormat(locale, { maximumFractionDigits: 1 })).format(h),
  };
}

function systemLocale() {
  return typeof navigator === "object" && navigator ? navigator.language : undefined;
}

let formats = null;
let formatsLanguage = null;
function current() {
  if (formatsLanguage !== language()) {
    formatsLanguage = language();
    formats = formatsFor(formatsLanguage, systemLocale());
  }
  return formats;
}

// The local time of day, or "—" for none.
export function formatTime(ms) {
  if (!ms) return text("noTime");
  return current().time(new Date(ms));
}

// The local time of day and, apart, its day period ("AM"; "" on a 24-hour
// clock), for a counter that shows the period smaller.
export function formatTimeParts(ms) {
  if (!ms) return { time: text("noTime"), period: "" };
  const parts = current().timeParts(new Date(ms));
  const period = parts.filter((p) => p.type === "dayPeriod").map((p) => p.value).join("");
  const time = parts.filter((p) => p.type !== "dayPeriod").map((p) => p.value).join("").trim();
  return { time, period };
}

// A count in running text or a counter ("1,234" in English).
export function formatCount(n) {
  return current().count(n);
}

// A number with thousands separators in every language.
export function formatNumber(n) {
  return current().number(n);
}

// "已玩 12.5 小时"; nothing for a game never played.
export function playtimeText(minutes) {
  if (!(typeof minutes === "number" && minutes > 0)) return "";
  const hours = Math.max(0.1, Math.round(minutes / 6) / 10);
  return text("playtime", { hours: current().hours(hours) });
}
