// Every text that the page shows, by message id, in the language in force:
// one catalogue per language under i18n/, with the same ids and arguments
// in each. "{name}" in a text is filled from the arguments of text().
// Adding a language means adding its catalogue here.
import zhCN from "./i18n/zh-CN.js";
import en from "./i18n/en.js";

export const CATALOGUES = { "zh-CN": zhCN, en };
export const DEFAULT_LANGUAGE = "zh-CN";

let current = DEFAULT_LANGUAGE;

export function language() {
  return current;
}

// Makes `lang` the language of every later text; false when it is not one
// of the catalogues (the language stays) or is the one in force already.
export function setLanguage(lang) {
  if (!Object.hasOwn(CATALOGUES, lang) || lang === current) return false;
  current = lang;
  return true;
}

export function text(id, args) {
  const message = CATALOGUES[current][id] ?? CATALOGUES[DEFAULT_LANGUAGE][id];
  if (message === undefined) return id;
  if (!args) return message;
  return message.replace(/\{(\w+)\}/g, (whole, key) => (key in args ? String(args[key]) : whole));
}
