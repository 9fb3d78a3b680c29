// The page's language: its lang attribute (which picks the fonts in
// style.css), its title and every text of the markup. An element names its
// message in data-i18n (its text), data-i18n-title, data-i18n-placeholder
// or data-i18n-label (its aria-label); the markup holds the Chinese texts,
// so that the page reads right before its script runs.
import { language, text } from "./texts.js";

const ATTRIBUTES = [
  ["data-i18n-title", "title"],
  ["data-i18n-placeholder", "placeholder"],
  ["data-i18n-label", "aria-label"],
];

function setIfChanged(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

// Writes the language in force into the document.
export function applyPageLanguage(doc = document) {
  setIfChanged(doc.documentElement, "lang", language());
  const title = text("pageTitle");
  if (doc.title !== title) doc.title = title;
  for (const node of doc.querySelectorAll("[data-i18n]")) {
    const value = text(node.dataset.i18n);
    if (node.textContent !== value) node.textContent = value;
  }
  for (const [data, name] of ATTRIBUTES) {
    for (const node of doc.querySelectorAll(`[${data}]`)) setIfChanged(node, name, text(node.getAttribute(data)));
  }
}
