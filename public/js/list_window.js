// The arithmetic of the virtual game list: which rows a scroll position
// shows, and where to scroll to show a row. The list holds a canvas as tall
// as every row together, with PAD above the first row and below the last.

export const ROW_HEIGHT = 64; // px, the fixed height of .game-item
export const LIST_PAD = 6; // px, the canvas's top and bottom padding
export const OVERSCAN = 4; // rows drawn beyond each edge of the view

// Index range [first, last) of the rows to draw for a view of `height` px
// scrolled to `scrollTop`, with `count` rows.
export function rowRange(scrollTop, height, count) {
  const top = scrollTop - LIST_PAD;
  const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(count, Math.ceil((top + height) / ROW_HEIGHT) + OVERSCAN);
  return [first, Math.max(first, last)];
}

// Index of the first row whose top edge is in view.
export function firstIndexInView(scrollTop, count) {
  const top = scrollTop - LIST_PAD;
  return Math.min(count - 1, Math.max(0, Math.ceil(top / ROW_HEIGHT)));
}

export function rowsPerPage(height) {
  return Math.max(1, Math.floor(height / ROW_HEIGHT));
}

// The scroll position that shows row `index` whole with the least movement
// from `scrollTop` (the position itself when the row is in view already).
export function scrollTopFor(index, scrollTop, height, count) {
  const top = index === 0 ? 0 : LIST_PAD + index * ROW_HEIGHT;
  const bottom = LIST_PAD + (index + 1) * ROW_HEIGHT + (index === count - 1 ? LIST_PAD : 0);
  if (top < scrollTop) return top;
  if (bottom > scrollTop + height) return bottom - height;
  return scrollTop;
}

// Keys of rows [first, last) of `shown`: the AppID, with a suffix for a
// repeated AppID, so that each drawn element has one key.
export function rowKeys(shown, first, last) {
  const keys = [];
  const seen = new Map();
  for (let i = first; i < last; i++) {
    const id = shown[i].appid;
    const n = seen.get(id) || 0;
    seen.set(id, n + 1);
    keys.push(n === 0 ? String(id) : id + "/" + n);
  }
  return keys;
}

// The scroll position that keeps a row that moves from index `before` to
// index `after` at the same place on screen (never above the top).
export function keepInPlace(before, after, scrollTop) {
  return Math.max(0, scrollTop + (after - before) * ROW_HEIGHT);
}
