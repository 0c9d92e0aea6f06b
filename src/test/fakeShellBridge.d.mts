export type FakeAnswer =
  | ((cmd: string, args: Record<string, unknown>) => unknown)
  | { ok?: unknown }
  | { err: unknown }
  | { waitFor: string }
  | { bySource: Record<string, { ok?: unknown } | { err: unknown }>; ok?: unknown };

export interface FakeShellCall {
  cmd: string;
  args: unknown;
}

export interface FakeShell {
  /** Commands and window operations in the order they were made. */
  calls: Array<FakeShellCall | { window: string; args: unknown[] }>;
  commands: FakeShellCall[];
  /** Window operations as "name" or "name(arg,...)". */
  windowCalls: string[];
  pending: Record<string, { resolve(value: unknown): void; reject(reason: unknown): void }>;
  setAnswer(cmd: string, answer: FakeAnswer): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

export function installFakeShellBridge(options?: { label?: string; answers?: Record<string, FakeAnswer> }): FakeShell;

declare global {
  interface Window {
    __qvFake?: FakeShell;
  }
}
