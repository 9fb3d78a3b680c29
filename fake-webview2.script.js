(function () {
  'use strict';
  if (window.__SHELL__) return;
  var post = (function () {

    var view = window.chrome && window.chrome.webview;
    if (!view || typeof view.postMessage !== 'function') return null;
    var pending = new Map();
    var next = 1;
    function settle(id, ok, value) {
      var call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value); else call.reject(value);
    }
    view.addEventListener('message', function (e) {
      if (typeof e.data !== 'string') return;
      var reply;
      try {
        reply = JSON.parse(e.data);
      } catch (err) {
        var m = /^\{"id":(\d+),/.exec(e.data);
        if (m) settle(Number(m[1]), false, 'invoke: the answer is not JSON');
        return;
      }
      if (!reply || typeof reply.id !== 'number') return;
      if (reply.ok === true) {
        settle(reply.id, true, reply.value);
      } else {
        settle(reply.id, false, typeof reply.error === 'string' ? reply.error : 'invoke: failed');
      }
    });
    return function (cmd, text) {
      return new Promise(function (resolve, reject) {
        var id = next++;
        pending.set(id, { resolve: resolve, reject: reject });
        try {
          view.postMessage({ id: id, cmd: cmd, args: text });
        } catch (e) {
          pending.delete(id);
          reject('invoke: ' + (e && e.message ? e.message : String(e)));
        }
      });
    };
  })();
  if (!post) return;
  function invoke(cmd, args) {
    if (typeof cmd !== 'string') {
      return Promise.reject('invoke: the command name must be a string');
    }
    var text;
    try {
      text = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (e) {
      return Promise.reject('invoke: the arguments of ' + cmd + ' are not JSON: ' +
                            (e && e.message ? e.message : String(e)));
    }
    if (text === undefined) {
      return Promise.reject('invoke: the arguments of ' + cmd + ' are not JSON');
    }
    return post(cmd, text);
  }
  function convertFileSrc(path, protocol) {
    protocol = protocol || 'asset';
    return 'https://' + protocol + '.localhost/' + encodeURIComponent(path);
  }
  var api = Object.freeze({ invoke: invoke, convertFileSrc: convertFileSrc });
  Object.defineProperty(window, '__SHELL__', {
    value: Object.freeze({ core: api }), writable: false, configurable: false
  });
  Object.defineProperty(window, '__SHELL_INTERNALS__', {
    value: api, writable: false, configurable: false
  });
})();
