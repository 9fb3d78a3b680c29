// "tarn-wick idle / stop / status" handed to a running copy of the program
// over the single-instance channel (its D-Bus object on the private session
// bus), and what the channel refuses.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import {
  APP_ID, buildPaths, busNameHasOwner, FakeDesktop, idleWorkers, Sandbox, startApp, waitFor,
} from './harness.mjs';

const build = buildPaths();

function cli(box, args) {
  const r = spawnSync(build.exe, args, { env: box.env(), encoding: 'utf8', timeout: 60000 });
  return { code: r.status, out: r.stdout, err: r.stderr };
}

// The channel's method called directly, as another program could (the
// argument in GVariant's text syntax).
function request(text) {
  const quoted = `'${text.replace(/\\/g, '\\\\').replace(/'/g, "\\'")}'`;
  return spawnSync('gdbus', ['call', '--session', '--dest', APP_ID, '--object-path', '/com/tarnwick/app',
    '--method', 'com.tarnwick.app.CommandLine.Request', '--', quoted], { encoding: 'utf8' });
}

describe('subcommands with a running copy', () => {
  let desktop;
  let box;
  let app;

  before(async () => {
    desktop = await FakeDesktop.start(build);
    box = await Sandbox.create(build);
    app = startApp(build, box.env(), ['--hidden']);
    await waitFor('the bus name', () => busNameHasOwner());
    // The copy has seen the client (its first look) once status says so.
    await waitFor('the client to be seen', () => cli(box, ['status']).out.startsWith('Steam 客户端: 运行中'),
      { timeout: 20000, interval: 200 });
  });

  after(async () => {
    if (app && app.proc.exitCode === null) app.proc.kill('SIGKILL');
    if (box) await box.cleanup();
    if (desktop) await desktop.stop();
  });

  test('status before idling, as text and as JSON', () => {
    assert.deepEqual(cli(box, ['status']), { code: 0, out: 'Steam 客户端: 运行中\n挂机: 未开始\n', err: '' });
    const json = cli(box, ['status', '--json']);
    assert.equal(json.code, 0);
    assert.deepEqual(JSON.parse(json.out), { elapsedSeconds: 0, games: [], idling: false, steamRunning: true });
  });

  test('idle starts the game in the running copy; status shows it; stop ends it', async () => {
    const idle = cli(box, ['idle', '10']);
    assert.equal(idle.code, 0, idle.err);
    assert.match(idle.out, /^已交给正在运行的 Tarn Wick 开始挂机: 10\n/);
    await waitFor('the worker of game 10', () => idleWorkers(app.proc.pid).some((w) => w.appid === 10));

    const status = await waitFor('status to show game 10', () => {
      const s = JSON.parse(cli(box, ['status', '--json']).out);
      return s.idling && s;
    });
    assert.deepEqual(status.games, [{ appid: 10, name: 'Fixture Game' }]);
    assert.match(cli(box, ['status']).out, /^Steam 客户端: 运行中\n挂机: 1 个游戏，已 不到 1 分钟\n {2}10 {10}Fixture Game\n$/);

    // Asked again, the game is not started twice.
    assert.match(cli(box, ['idle', '10']).out, /^这些游戏已在挂机: 10\n/);

    assert.deepEqual(cli(box, ['stop']), { code: 0, out: '已停止全部挂机（1 个游戏）\n', err: '' });
    await waitFor('no worker left', () => idleWorkers(app.proc.pid).length === 0);
    assert.equal(cli(box, ['stop']).out, '当前没有在挂机的游戏\n');
  });

  test('--for handed over stops the game in the running copy after its minute', async () => {
    const idle = cli(box, ['idle', '10', '--for', '1m']);
    assert.equal(idle.code, 0, idle.err);
    assert.match(idle.out, /每个游戏挂机 1 分钟后停止/);
    await waitFor('the worker of game 10', () => idleWorkers(app.proc.pid).some((w) => w.appid === 10));
    const t0 = Date.now();
    await waitFor('the goal to stop game 10', () => idleWorkers(app.proc.pid).length === 0,
      { timeout: 100000, interval: 500 });
    assert.ok(Date.now() - t0 >= 55000, `stopped after ${Date.now() - t0} ms`);
    assert.equal(JSON.parse(cli(box, ['status', '--json']).out).idling, false);
  });

  test('a malformed request is answered with exit code 2; a too long one is refused unread', () => {
    const bad = request('{"command":"uninstall"}');
    assert.equal(bad.status, 0, bad.stderr);
    assert.match(bad.stdout, /"code":2/);
    assert.match(bad.stdout, /未知的请求/);

    const long = request(`{"command":"status","pad":"${'a'.repeat(70 * 1024)}"}`);
    assert.notEqual(long.status, 0);
    assert.match(long.stderr, /LimitsExceeded|请求过长/);
    // The copy runs on and still answers.
    assert.equal(cli(box, ['status']).code, 0);
  });
});
