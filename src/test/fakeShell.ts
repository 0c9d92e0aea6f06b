import { installFakeShellBridge, type FakeAnswer, type FakeShellCall } from './fakeShellBridge.mjs';

export type ShellCall = FakeShellCall;

type Handler = (cmd: string, args: Record<string, unknown>) => unknown;

/** Installs the shared fake shell bridge; `calls` holds the commands, `windowCalls` the window operations. */
export function installFakeShell(answers: Record<string, FakeAnswer> = {}, label = 'copilot') {
  const fake = installFakeShellBridge({ label, answers });
  return {
    calls: fake.commands,
    windowCalls: fake.windowCalls,
    pending: fake.pending,
    setAnswer: fake.setAnswer,
    emit: fake.emit,
    listenerCount: fake.listenerCount,
  };
}

/** A throwing answer that rejects the command with a text, as the shell does. */
export function fail(text: string): Handler {
  return () => {
    throw text;
  };
}
