// Search and sort of the library: pure functions over the game objects of
// the status snapshot. The library is sorted once per change of library,
// order or play time (sortedLibrary); each search then only filters that
// sorted list (filterGames).

export function gameName(game) {
  return typeof game.name === "string" ? game.name : String(game.name ?? "");
}

// The form in which names and queries are compared: NFKC (full-width
// letters and digits from an input method become their plain forms), then
// lower case.
export function searchKey(value) {
  return String(value).normalize("NFKC").toLowerCase();
}

export function queryKey(search) {
  return searchKey(search).trim();
}

function minutesPlayed(game) {
  return typeof game.playtimeForever === "number" ? game.playtimeForever : 0;
}

let collator = null;

// The games in the chosen order ("library", "playtime", "last_played",
// "name"), each with its search keys. Ties keep the library's order (the
// sort is stable). lastPlayed(game) gives a game's last-played time (0:
// never). `games` itself is left as it is.
export function sortedLibrary(games, order, lastPlayed = () => 0) {
  const list = games.slice();
  switch (order) {
    case "playtime":
      list.sort((a, b) => minutesPlayed(b) - minutesPlayed(a));
      break;
    case "last_played": {
      const when = new Map(list.map((g) => [g, lastPlayed(g)]));
      list.sort((a, b) => when.get(b) - when.get(a));
      break;
    }
    case "name": {
      collator ??= new Intl.Collator("zh-CN", { numeric: true, sensitivity: "base" });
      const names = new Map(list.map((g) => [g, gameName(g)]));
      list.sort((a, b) => collator.compare(names.get(a), names.get(b)));
      break;
    }
    default:
      break;
  }
  return {
    games: list,
    names: list.map((g) => searchKey(gameName(g))),
    ids: list.map((g) => String(g.appid)),
  };
}

// The games of a sorted library that the favourites filter, the goals
// filter ("有目标的游戏") and the query (a queryKey) let through, in its
// order.
export function filterGames(sorted, { query, onlyFavorites, isFavorite, onlyGoals = false, hasGoal = () => false }) {
  const { games, names, ids } = sorted;
  if (query === "" && !onlyFavorites && !onlyGoals) return games.slice();
  const out = [];
  for (let i = 0; i < games.length; i++) {
    const game = games[i];
    if (onlyFavorites && !isFavorite(game.appid)) continue;
    if (onlyGoals && !hasGoal(game.appid)) continue;
    if (query !== "" && !names[i].includes(query) && !ids[i].includes(query)) continue;
    out.push(game);
  }
  return out;
}

// AppIDs in the order of the sorted library, for those in `wanted`; AppIDs
// that the library does not hold follow in their own order.
export function inShownOrder(sorted, wanted) {
  const rest = new Set(wanted);
  const out = [];
  for (const g of sorted.games) {
    if (rest.delete(g.appid)) out.push(g.appid);
  }
  for (const id of wanted) if (rest.has(id)) out.push(id);
  return out;
}
