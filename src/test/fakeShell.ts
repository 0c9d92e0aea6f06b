import type { ShellEvent } from '../utils/shell';

export interface ShellCall {
  cmd: string;
  args: unknown;
}

type Handler = (cmd: string, args: Record<string, unknown>) => unknown;

/** A stand-in for the desktop shell's bridge: records calls, answers from a table, emits events. */
export function installFakeShell(answers: Record<string, Handler> = {}, label = 'copilot') {
  const calls: ShellCall[] = [];
  const windowCalls: string[] = [];
  const listeners = new Map<string, Set<(e: ShellEvent) => void>>();

  const windowOp =
    (name: string) =>
    (...args: unknown[]): Promise<void> => {
      windowCalls.push(args.length ? `${name}(${args.map(String).join(',')})` : name);
      return Promise.resolve();
    };

  window.__QV__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(answer(cmd, args as Record<string, unknown>));
      } catch (err) {
        return Promise.reject(err);
      }
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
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

  return {
    calls,
    windowCalls,
    emit(event: string, payload: unknown) {
      for (const h of listeners.get(event) ?? []) h({ event, payload });
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
  };
}

/** A throwing answer that rejects the command with a text, as the shell does. */
export function fail(text: string): Handler {
  return () => {
    throw text;
  };
}
