// Every text that the page's script shows, keyed by message id. Markup texts
// live in index.html; a second language replaces this catalogue.
// "{name}" in a text is filled from the parameters of text().

const MESSAGES = {
  gamesCount: "共 {total} 个游戏（已安装 {installed}）",
  emptyNoGames: "暂无游戏，请确认 Steam 已运行",
  emptyNoFavorites: "收藏夹为空，点游戏右侧 ☆ 收藏",
  emptyNoMatch: "没有匹配的游戏",
  installed: "已安装",
  notInstalled: "未安装",
  appIdLabel: "AppID {appid}",
  favoriteOn: "取消收藏",
  favoriteOff: "加入收藏",
  favoriteLabel: "收藏：{name}",
  rowLabel: "{name}，AppID {appid}，{installed}",
  rowLabelFavorite: "，已收藏",
  playtime: "已玩 {hours} 小时",
  selectedCount: "已选 {n} 个",
  favFilterOn: "★ 只看收藏",
  favFilterOff: "☆ 只看收藏",
  refreshBusy: "读取中...",
  refresh: "刷新",
  selectFirst: "请先勾选至少一个游戏",
  startBusy: "启动中...",
  start: "▶ 开始挂机",
  logEmpty: "暂无日志",
  uninstallShortcuts: "桌面/开始菜单快捷方式",
  uninstallBusy: "正在卸载...",
  uninstallFailed: "卸载失败：{message}",
  uninstallOk: "确认卸载",
  steamOnline: "Steam 已就绪",
  steamOffline: "Steam 未运行",
  idlingTitle: "挂机中",
  idlingSubtitle: "正在模拟游戏运行",
  idleTitle: "未开始",
  idleSubtitle: "选择游戏后点击开始挂机",
  heardStarted: "已开始挂机，{n} 个游戏",
  heardStopped: "已停止挂机",
  playtimeReadAt: "游戏时长读取于 {time}",
  noTime: "—",
  rowLabelIdling: "，挂机中",
  matchCount: "显示 {shown} / {total}",
  menuStart: "开始挂机",
  menuStop: "停止挂机",
  menuFavorite: "收藏",
  menuUnfavorite: "取消收藏",
  menuCopyId: "复制 AppID",
  menuStore: "打开商店页",
  copied: "已复制 AppID {appid}",
  copyFailed: "无法复制 AppID {appid}",
  newMessages: "新消息 ↓",
  sortFailed: "排序未能保存：{message}",
  noTrayHidden: "未检测到系统托盘：关闭窗口将退出程序；没有托盘时无法只显示托盘图标，因此两项隐藏启动不可用。",
};

export function text(id, params) {
  const message = MESSAGES[id];
  if (message === undefined) return id;
  if (!params) return message;
  return message.replace(/\{(\w+)\}/g, (whole, key) => (key in params ? String(params[key]) : whole));
}
