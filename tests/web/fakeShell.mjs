// The fake desktop-shell bridge injected into the page before its scripts run.
// It records every command and window call, answers commands from a table that the
// test gives, and lets the test emit native events.

export function fakeShellScript(options) {
  return `(${install.toString()})(${JSON.stringify(options)});`;
}

function install({ label, answers }) {
  const calls = [];
  const listeners = new Map();
  const answerTable = { ...answers };

  function answer(cmd, args) {
    const a = answerTable[cmd];
    if (!a) return Promise.reject(`Command ${cmd} not found`);
    if (a.bySource) {
      const pick = a.bySource[args?.source];
      if (pick) return 'err' in pick ? Promise.reject(pick.err) : Promise.resolve(pick.ok);
    }
    if ('err' in a) return Promise.reject(a.err);
    if (a.waitFor) {
      // Held until the test releases it.
      return new Promise((resolve, reject) => {
        window.__qvFake.pending[a.waitFor] = { resolve, reject };
      });
    }
    return Promise.resolve(a.ok ?? null);
  }

  function windowOp(name) {
    return (...args) => {
      calls.push({ window: name, args });
      return Promise.resolve(null);
    };
  }

  window.__qvFake = {
    calls,
    pending: {},
    setAnswer(cmd, value) {
      answerTable[cmd] = value;
    },
    emit(event, payload) {
      for (const h of listeners.get(event) ?? []) h({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };

  window.__QV__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      return answer(cmd, args);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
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
}
