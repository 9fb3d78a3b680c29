// The page's message catalogues against the page that uses them: the same
// ids in every language with the same arguments, every id that the markup
// or a script names present, no id that nothing names, and the markup's own
// texts equal to the Chinese catalogue's (the page reads right before its
// script runs).
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile, readdir } from "node:fs/promises";
import path from "node:path";

import { CATALOGUES, DEFAULT_LANGUAGE } from "../../public/js/texts.js";
import { PUBLIC_DIR } from "./harness.mjs";

const args = (message) => [...message.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

async function scripts() {
  const out = [];
  const walk = async (dir) => {
    for (const entry of await readdir(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) {
        if (entry.name !== "i18n") await walk(file);
      } else if (entry.name.endsWith(".js")) {
        // Without comments, which name texts in passing.
        const source = (await readFile(file, "utf8")).replace(/\/\*[\s\S]*?\*\/|^\s*\/\/.*$/gm, "");
        out.push([path.relative(PUBLIC_DIR, file), source]);
      }
    }
  };
  await walk(PUBLIC_DIR);
  return out;
}

// [id, where] of every message that the markup names in a data-i18n*
// attribute, with the element's text or attribute value that it replaces.
function markupIds(html) {
  const out = [];
  for (const tag of html.matchAll(/<(\w+)((?:\s+[\w-]+(?:="[^"]*")?)*)\s*>([^<]*)/g)) {
    const attrs = Object.fromEntries([...tag[2].matchAll(/([\w-]+)(?:="([^"]*)")?/g)].map((a) => [a[1], a[2] ?? ""]));
    for (const [data, shown] of [
      ["data-i18n", tag[3].trim()],
      ["data-i18n-title", attrs.title],
      ["data-i18n-placeholder", attrs.placeholder],
      ["data-i18n-label", attrs["aria-label"]],
    ]) {
      if (data in attrs) out.push({ id: attrs[data], shown, where: `<${tag[1]} ${data}>` });
    }
  }
  return out;
}

test("every language holds the ids of zh-CN, each with the same arguments", () => {
  const base = CATALOGUES[DEFAULT_LANGUAGE];
  for (const [lang, catalogue] of Object.entries(CATALOGUES)) {
    assert.deepEqual(Object.keys(catalogue).sort(), Object.keys(base).sort(), `${lang}: ids`);
    for (const [id, message] of Object.entries(base)) {
      assert.equal(typeof catalogue[id], "string", `${lang}.${id}`);
      assert.notEqual(catalogue[id].trim(), "", `${lang}.${id} is empty`);
      assert.deepEqual(args(catalogue[id]), args(message), `${lang}.${id}: arguments`);
    }
  }
});

test("the ids that the page names exist; the catalogues hold no id that nothing names", async () => {
  const html = await readFile(path.join(PUBLIC_DIR, "index.html"), "utf8");
  const base = CATALOGUES[DEFAULT_LANGUAGE];
  const named = new Set();
  for (const { id, where } of markupIds(html)) {
    assert.ok(Object.hasOwn(base, id), `${where} names "${id}"`);
    named.add(id);
  }
  const literals = new Set();
  for (const [file, source] of await scripts()) {
    // The first argument of text(...): a literal, or literals of a choice
    // (page_language.js also writes the ids that the markup names).
    const markupReader = file === path.join("js", "page_language.js");
    for (const call of source.matchAll(/(?<!function )\btext\(([^,()]*)[,)]/g)) {
      const ids = [...call[1].matchAll(/"([^"]+)"/g)].map((m) => m[1]);
      assert.ok(ids.length > 0 || markupReader, `${file}: text(${call[1]}) names its message by a literal`);
      for (const id of ids) {
        assert.ok(Object.hasOwn(base, id), `${file} names "${id}"`);
        named.add(id);
      }
    }
    for (const m of source.matchAll(/"(\w+)"/g)) literals.add(m[1]);
  }
  const unused = Object.keys(base).filter((id) => !named.has(id) && !literals.has(id));
  assert.deepEqual(unused, [], "ids that neither the markup nor a script names");
});

test("the markup's texts are the Chinese catalogue's, byte for byte", async () => {
  const html = await readFile(path.join(PUBLIC_DIR, "index.html"), "utf8");
  const base = CATALOGUES["zh-CN"];
  const found = markupIds(html);
  // The reader of the markup finds texts, attributes and the menu's link.
  const ids = found.map((f) => f.id);
  for (const id of ["start", "searchPlaceholder", "sortTitle", "menuStore", "stopAfterTail"]) assert.ok(ids.includes(id), id);
  for (const { id, shown, where } of found) assert.equal(shown, base[id], `${where} "${id}"`);
  assert.match(html, new RegExp(`<title>${base.pageTitle}</title>`));
});
