// The page's clock: get_status once a second and the play time once a
// minute, while the window is shown. A hidden window (closed to the tray,
// minimised) polls nothing; shown again, it polls at once.

export const POLL_MS = 1000;
export const PLAYTIME_MS = 60000;

/**
 * poll, loadPlaytime  the calls to make
 * doc                 the document whose visibility rules
 */
export function startPolling({ poll, loadPlaytime }, doc = document) {
  let pollTimer = null;
  let playtimeTimer = null;

  function run() {
    if (pollTimer !== null) return;
    pollTimer = setInterval(poll, POLL_MS);
    playtimeTimer = setInterval(loadPlaytime, PLAYTIME_MS);
  }

  function pause() {
    if (pollTimer === null) return;
    clearInterval(pollTimer);
    clearInterval(playtimeTimer);
    pollTimer = null;
    playtimeTimer = null;
  }

  doc.addEventListener("visibilitychange", () => {
    if (doc.visibilityState === "hidden") {
      pause();
    } else if (pollTimer === null) {
      poll();
      run();
    }
  });

  if (doc.readyState === "complete") poll();
  else window.addEventListener("load", () => poll(), { once: true });
  if (doc.visibilityState !== "hidden") run();

  return { now: () => poll() };
}
