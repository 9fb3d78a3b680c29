// The shell's invoke bridge: commands with JSON arguments, answered by a
// promise, and the conversion of a local cover path to a URL the page may
// load. Outside the shell (a preview in a browser) every call answers an
// empty object at once.

// The shell's public interface first, then its internal one.
function bridgeNamespaces(win) {
  const list = [];
  const pub = win.__SHELL__ && win.__SHELL__.core;
  if (pub) list.push(pub);
  if (win.__SHELL_INTERNALS__) list.push(win.__SHELL_INTERNALS__);
  return list;
}

export function connectBridge(win = window) {
  let found = null;
  for (const ns of bridgeNamespaces(win)) {
    if (typeof ns.invoke === "function") {
      found = (cmd, args) => ns.invoke(cmd, args);
      break;
    }
  }
  const previewMode = found === null;
  const invoke = previewMode ? () => Promise.resolve({}) : found;

  // The conversion function is looked up anew for every cover. An empty
  // result means "no usable URL": the row then shows the placeholder.
  function coverUrl(path) {
    if (typeof path !== "string" || path === "") return "";
    if (previewMode) return path;
    for (const ns of bridgeNamespaces(win)) {
      if (typeof ns.convertFileSrc === "function") {
        try {
          const url = ns.convertFileSrc(path);
          return typeof url === "string" ? url : "";
        } catch (e) {
          return "";
        }
      }
    }
    return "";
  }

  return { invoke, previewMode, coverUrl };
}

// The error text of a rejected command.
export function errorText(err) {
  if (err && typeof err === "object" && "message" in err && err.message) return String(err.message);
  return String(err);
}
