// The games' goals (a play-time target, a maximum idle time) as get_goals
// gives them: what each row shows of its goal, and what the goals filter
// lets through. The page reads get_goals only when the snapshot's
// goalsRevision changes, so a poll that brings no change costs nothing here.

const MAX_TARGET_HOURS = 1000000;
const MAX_IDLE_MINUTES = 10000000;

function number(value) {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

// One game's entry of a get_goals answer in the form the page uses, or null
// for an entry that names no goal (or is not an entry at all).
// { targetHours, maxIdleMinutes, progress, fraction (0..1), reached }
export function goalEntry(value) {
  if (value === null || typeof value !== "object") return null;
  const targetHours = Math.min(Math.max(number(value.targetHours), 0), MAX_TARGET_HOURS);
  const maxIdleMinutes = Math.min(Math.max(Math.floor(number(value.maxIdleMinutes)), 0), MAX_IDLE_MINUTES);
  if (targetHours === 0 && maxIdleMinutes === 0) return null;
  const reached = value.reached === true;
  return {
    targetHours,
    maxIdleMinutes,
    progress: typeof value.progress === "string" ? value.progress : "",
    fraction: reached ? 1 : Math.min(Math.max(number(value.fraction), 0), 1),
    reached,
  };
}

// A get_goals answer ({"games": {"<appid>": entry}}) as a map from AppID to
// entry; members that are not AppIDs or name no goal are left out.
export function readGoals(answer) {
  const out = new Map();
  const games = answer !== null && typeof answer === "object" ? answer.games : null;
  if (games === null || typeof games !== "object" || Array.isArray(games)) return out;
  for (const [key, value] of Object.entries(games)) {
    const appid = Number(key);
    if (!/^[0-9]+$/.test(key) || !Number.isSafeInteger(appid) || appid <= 0) continue;
    const entry = goalEntry(value);
    if (entry) out.set(appid, entry);
  }
  return out;
}

// A snapshot's goalsRevision, or null when the back end gives none (then
// the page never asks for goals).
export function goalsRevisionOf(snapshot) {
  const r = snapshot ? snapshot.goalsRevision : undefined;
  return typeof r === "number" && Number.isFinite(r) ? r : null;
}

/**
 * invoke    the bridge's command call
 * onChange  called after the goals held here changed
 */
export function createGoals({ invoke, onChange }) {
  let goals = new Map();
  // The revision whose goals were asked for (null: none yet, or the last
  // read failed and the next poll tries again).
  let revision = null;
  // Answers of earlier reads that arrive after a later one was sent are
  // dropped.
  let reads = 0;

  function replace(next) {
    const same =
      next.size === goals.size &&
      [...next].every(([id, e]) => {
        const was = goals.get(id);
        return (
          was !== undefined &&
          was.targetHours === e.targetHours &&
          was.maxIdleMinutes === e.maxIdleMinutes &&
          was.progress === e.progress &&
          was.fraction === e.fraction &&
          was.reached === e.reached
        );
      });
    goals = next;
    if (!same) onChange();
  }

  async function load(wanted) {
    const read = ++reads;
    let answer;
    try {
      answer = await invoke("get_goals", {});
    } catch (e) {
      if (read === reads) revision = null;
      return;
    }
    if (read !== reads) return;
    if (answer === null || typeof answer !== "object") {
      revision = null;
      return;
    }
    revision = wanted;
    replace(readGoals(answer));
  }

  // Called with every snapshot: reads the goals again only when their
  // revision moved.
  function sync(snapshot) {
    const wanted = goalsRevisionOf(snapshot);
    if (wanted === null || wanted === revision) return;
    revision = wanted;
    load(wanted);
  }

  // The answer of set_goal for one game: its entry now (no goal: removed).
  function take(appid, answer) {
    const next = new Map(goals);
    const entry = goalEntry(answer);
    if (entry) next.set(appid, entry);
    else next.delete(appid);
    replace(next);
  }

  return {
    sync,
    take,
    of: (appid) => goals.get(appid) || null,
    has: (appid) => goals.has(appid),
  };
}
