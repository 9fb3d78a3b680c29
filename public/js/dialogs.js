// Every dialog works the same way: it opens over a page that is inert
// meanwhile, takes the focus, keeps Tab and pointer presses inside, closes
// on Escape or on its cancel button, and gives the focus back to what
// opened it.

/**
 * modal         the backdrop element that holds the [role=dialog] box
 * cancelButton  the button that closes the dialog
 * page          the page's content, made inert while the dialog is open
 */
export function makeDialog(modal, cancelButton, page) {
  const box = modal.querySelector('[role="dialog"]');
  let opener = null;

  function focusable() {
    return Array.from(box.querySelectorAll("button, input, [tabindex]")).filter(
      (node) => !node.disabled && node.tabIndex >= 0 && node.getClientRects().length > 0,
    );
  }

  function open() {
    opener = document.activeElement;
    modal.style.display = "flex";
    page.inert = true;
    const first = focusable()[0];
    if (first) first.focus();
    else {
      box.tabIndex = -1;
      box.focus();
    }
  }

  function close() {
    if (modal.style.display === "none") return;
    modal.style.display = "none";
    page.inert = false;
    const back = opener;
    opener = null;
    if (back && back !== document.body && back.isConnected && typeof back.focus === "function") back.focus();
  }

  modal.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      close();
      return;
    }
    if (event.key !== "Tab") return;
    const nodes = focusable();
    if (nodes.length === 0) {
      event.preventDefault();
      return;
    }
    const first = nodes[0];
    const last = nodes[nodes.length - 1];
    const at = document.activeElement;
    if (event.shiftKey && (at === first || !box.contains(at))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (at === last || !box.contains(at))) {
      event.preventDefault();
      first.focus();
    }
  });
  // A press on the dimmed backdrop would move the focus out of the dialog
  // (to the page's body), where Escape no longer reaches it: the focus
  // stays inside.
  modal.addEventListener("mousedown", (event) => {
    if (box.contains(event.target)) return;
    event.preventDefault();
    if (!box.contains(document.activeElement)) (focusable()[0] || box).focus();
  });
  cancelButton.addEventListener("click", close);
  return { open, close };
}
