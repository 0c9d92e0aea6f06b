// The fake desktop-shell bridge shared by Vitest (jsdom) and the browser tests, which inject
// this function's source into the page. It must stay self-contained: no imports, no outer names.
//
// An answer is either a function (cmd, args) => value (a throw rejects the command) or a
// plain record: { ok }, { err }, { waitFor: name } (held in `pending[name]` until the test
// settles it) or { bySource: { [source]: { ok } | { err } } } with any of the others as fallback.

export function installFakeShellBridge({ label = 'copilot', answers = {} } = {}) {
  const calls = [];
  const commands = [];
  const windowCalls = [];
  const pending = {};
  const listeners = new Map();
  const answerTable = { ...answers };

  function answer(cmd, args) {
    const a = answerTable[cmd];
    if (!a) return Promise.reject(`Command ${cmd} not found`);
    if (typeof a === 'function') {
      try {
        return Promise.resolve(a(cmd, args));
      } catch (err) {
        return Promise.reject(err);
      }
    }
    if (a.bySource) {
      const pick = a.bySource[args?.source];
      if (pick) return 'err' in pick ? Promise.reject(pick.err) : Promise.resolve(pick.ok);
    }
    if ('err' in a) return Promise.reject(a.err);
    if (a.waitFor) {
      return new Promise((resolve, reject) => {
        pending[a.waitFor] = { resolve, reject };
      });
    }
    return Promise.resolve(a.ok ?? null);
  }

  function windowOp(name) {
    return (...args) => {
      calls.push({ window: name, args });
      windowCalls.push(args.length ? `${name}(${args.map(String).join(',')})` : name);
      return Promise.resolve(null);
    };
  }

  const fake = {
    calls,
    commands,
    windowCalls,
    pending,
    setAnswer(cmd, value) {
      answerTable[cmd] = value;
    },
    emit(event, payload) {
      for (const h of listeners.get(event) ?? []) h({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
  window.__qvFake = fake;

  window.__QV__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      commands.push({ cmd, args });
      return answer(cmd, args);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const set = listeners.get(event);
      set.add(handler);
      return Promise.resolve(() => set.delete(handler));
    },
    window: {
      label,
      setSize: windowOp('setSize'),
      center: windowOp('center'),
      currentMonitor: () => Promise.resolve({ width: 2880, height: 1800, scaleFactor: 2 }),
      show: windowOp('show'),
      hide: windowOp('hide'),
      setFocus: windowOp('setFocus'),
      setAlwaysOnTop: windowOp('setAlwaysOnTop'),
      startDragging: windowOp('startDragging'),
      allWindows: () => Promise.resolve(['main', label]),
      showWindow: windowOp('showWindow'),
      focusWindow: windowOp('focusWindow'),
    },
    app: { name: () => Promise.resolve('Quorvenith'), version: () => Promise.resolve('1.3.0') },
    openUrl: windowOp('openUrl'),
  };
  return fake;
}
