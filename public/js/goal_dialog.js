// The goal dialog of one game ("设置目标…" in a row's menu): a play-time
// target in hours and a maximum idle time in minutes. It checks what was
// typed before it sends set_goal, shows each field's error beside the field
// and a refusal of the back end in the dialog, and closes once the goal
// holds.
import { errorText } from "./bridge.js";
import { setDisplay, setText } from "./dom.js";
import { text } from "./texts.js";

const MAX_TARGET_HOURS = 1000000;
const MAX_IDLE_MINUTES = 10000000;

// What a field holds, in the form that is compared: full-width digits and
// points from an input method become plain ones; an empty field is "".
function fieldText(value) {
  return String(value ?? "")
    .normalize("NFKC")
    .replace(/。/g, ".")
    .trim();
}

// The goal that the two fields give, or the error of each field that is
// wrong. An empty field, like 0, sets no such goal.
// -> { ok: true, goal: { targetHours, maxIdleMinutes } }
//  | { ok: false, errors: { hours?: text, minutes?: text } }
export function readGoalForm({ hours, minutes }) {
  const errors = {};
  const h = fieldText(hours);
  const m = fieldText(minutes);
  let targetHours = 0;
  let maxIdleMinutes = 0;
  if (h !== "") {
    const value = /^[0-9]+(\.[0-9]*)?$|^\.[0-9]+$/.test(h) ? Number(h) : NaN;
    if (!(value >= 0 && value <= MAX_TARGET_HOURS)) errors.hours = text("goalHoursInvalid");
    else targetHours = value;
  }
  if (m !== "") {
    const value = /^[0-9]+$/.test(m) ? Number(m) : NaN;
    if (!(value >= 0 && value <= MAX_IDLE_MINUTES)) errors.minutes = text("goalMinutesInvalid");
    else maxIdleMinutes = value;
  }
  if (Object.keys(errors).length > 0) return { ok: false, errors };
  return { ok: true, goal: { targetHours, maxIdleMinutes } };
}

// A goal's value as its field shows it: nothing for no goal.
export function goalFieldValue(value) {
  return typeof value === "number" && value > 0 ? String(value) : "";
}

/**
 * el       the page's elements by id: goalModal, goalGame, goalProgress,
 *          goalForm, goalHours, goalHoursError, goalMinutes,
 *          goalMinutesError, goalError, goalSave, goalClear
 * dialog   the dialog's opening and closing (makeDialog)
 * invoke   the bridge's command call
 * goals    { of(appid), take(appid, answer) }
 * gameOf   appid -> the game's record, for its name
 */
export function createGoalDialog({ el, dialog, invoke, goals, gameOf }) {
  let appid = null;
  let busy = false;
  const fields = [
    { input: el.goalHours, error: el.goalHoursError, key: "hours" },
    { input: el.goalMinutes, error: el.goalMinutesError, key: "minutes" },
  ];

  function showFieldErrors(errors) {
    for (const { input, error, key } of fields) {
      const message = errors[key] || "";
      setText(error, message);
      setDisplay(error, message ? "" : "none");
      input.setAttribute("aria-invalid", String(message !== ""));
    }
  }

  function showError(message) {
    setText(el.goalError, message);
    setDisplay(el.goalError, message ? "" : "none");
  }

  function setBusy(value) {
    busy = value;
    el.goalSave.disabled = value;
    el.goalClear.disabled = value || goals.of(appid) === null;
  }

  // The game's name (its AppID when it has none) and its goal's progress.
  function showGame() {
    const game = gameOf(appid);
    const goal = goals.of(appid);
    const named = game && typeof game.name === "string" && game.name !== "";
    setText(el.goalGame, named ? game.name : text("appIdLabel", { appid }));
    const progress = goal && goal.progress ? goal.progress : "";
    setText(el.goalProgress, progress ? text(goal.reached ? "goalProgressReached" : "goalProgress", { progress }) : "");
    setDisplay(el.goalProgress, progress ? "" : "none");
  }

  function open(id) {
    appid = id;
    const goal = goals.of(id);
    showGame();
    el.goalHours.value = goalFieldValue(goal && goal.targetHours);
    el.goalMinutes.value = goalFieldValue(goal && goal.maxIdleMinutes);
    showFieldErrors({});
    showError("");
    setBusy(false);
    dialog.open();
  }

  // Sends one game's goal; the dialog closes once it holds and shows the
  // refusal otherwise.
  async function send(goal) {
    const id = appid;
    setBusy(true);
    showError("");
    try {
      const answer = await invoke("set_goal", { appid: id, ...goal });
      goals.take(id, answer);
      setBusy(false);
      dialog.close();
    } catch (e) {
      setBusy(false);
      showError(errorText(e));
    }
  }

  el.goalForm.addEventListener("submit", (event) => {
    event.preventDefault();
    if (busy || appid === null) return;
    const read = readGoalForm({ hours: el.goalHours.value, minutes: el.goalMinutes.value });
    showFieldErrors(read.ok ? {} : read.errors);
    if (!read.ok) {
      const first = fields.find((f) => read.errors[f.key]);
      first.input.focus();
      return;
    }
    send(read.goal);
  });

  el.goalClear.addEventListener("click", () => {
    if (busy || appid === null) return;
    showFieldErrors({});
    send({ targetHours: 0, maxIdleMinutes: 0 });
  });

  // After a change of language: the texts that this dialog wrote. A field
  // that shows its error shows it again in the new language; a refusal of
  // the back end stays as it came.
  function relabel() {
    if (appid === null) return;
    showGame();
    const read = readGoalForm({ hours: el.goalHours.value, minutes: el.goalMinutes.value });
    const errors = {};
    for (const { input, key } of fields) {
      if (input.getAttribute("aria-invalid") === "true" && !read.ok && read.errors[key]) errors[key] = read.errors[key];
    }
    showFieldErrors(errors);
  }

  return { open, relabel };
}
