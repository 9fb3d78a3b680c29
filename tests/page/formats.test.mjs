// The page's formats per language, without a browser: zh-CN keeps its
// 24-hour clock and plain counts; English takes the system's 12- or 24-hour
// clock and thousands separators.
process.env.TZ = "Asia/Shanghai";

import { test } from "node:test";
import assert from "node:assert/strict";

import { formatsFor } from "../../public/js/format.js";

const AFTERNOON = new Date(Date.parse("2024-05-01T14:05:09+08:00"));
const MORNING = new Date(Date.parse("2024-05-01T09:05:09+08:00"));

test("language and system locale -> clock, counts and hours", () => {
  // \s: newer ICU puts a narrow no-break space before AM/PM.
  const cases = [
    // [language, system locale, afternoon, morning, count of 1234567, 1234.5 hours]
    ["zh-CN", "zh-CN", "14:05:09", "09:05:09", "1234567", "1234.5"],
    ["zh-CN", "en-US", "14:05:09", "09:05:09", "1234567", "1234.5"],
    ["en", "en-US", /^2:05:09\sPM$/, /^9:05:09\sAM$/, "1,234,567", "1,234.5"],
    ["en", "en-GB", "14:05:09", "09:05:09", "1,234,567", "1,234.5"],
    ["en", "en-IN", /^2:05:09\spm$/i, /^9:05:09\sam$/i, "12,34,567", "1,234.5"],
    // A system in another language lends its clock, not its digits.
    ["en", "de-DE", "14:05:09", "09:05:09", "1,234,567", "1,234.5"],
    ["en", "zh-CN", "14:05:09", "09:05:09", "1,234,567", "1,234.5"],
    ["en", "ko-KR", /^2:05:09\sPM$/, /^9:05:09\sAM$/, "1,234,567", "1,234.5"],
    // No usable system locale: plain English.
    ["en", undefined, /^2:05:09\sPM$/, /^9:05:09\sAM$/, "1,234,567", "1,234.5"],
    ["en", "not a locale!", /^2:05:09\sPM$/, /^9:05:09\sAM$/, "1,234,567", "1,234.5"],
  ];
  for (const [lang, system, afternoon, morning, count, hours] of cases) {
    const f = formatsFor(lang, system);
    const what = `${lang} on ${system}`;
    const check = (got, want, part) =>
      want instanceof RegExp ? assert.match(got, want, `${what}: ${part}`) : assert.equal(got, want, `${what}: ${part}`);
    check(f.time(AFTERNOON), afternoon, "afternoon");
    check(f.time(MORNING), morning, "morning");
    assert.equal(f.count(1234567), count, `${what}: count`);
    assert.equal(f.hours(1234.5), hours, `${what}: hours`);
    assert.equal(f.number(10000), "10,000", `${what}: number with separators`);
  }
});
