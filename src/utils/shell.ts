/*
 * The only module that touches the desktop shell's bridge object (`window.__QV__`),
 * injected by the shell at document start. Outside the shell (a plain browser)
 * commands and window operations reject, and subscriptions do nothing.
 */

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface MonitorInfo {
  width: number;
  height: number;
  scaleFactor: number;
  /** The monitor's area without panels and docks, physical pixels, where the shell knows it. */
  workArea?: { x: number; y: number; width: number; height: number };
}

interface QvWindow {
  label: string | (() => string | Promise<string>);
  setSize(width: number, height: number): Promise<void>;
  center(): Promise<void>;
  currentMonitor(): Promise<MonitorInfo | null>;
  show(): Promise<void>;
  hide(): Promise<void>;
  setFocus(): Promise<void>;
  setAlwaysOnTop(onTop: boolean): Promise<void>;
  startDragging(): Promise<void>;
  allWindows(): Promise<string[]>;
  showWindow(label: string): Promise<void>;
  focusWindow(label: string): Promise<void>;
}

interface QvBridge {
  invoke(cmd: string, args: object): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent) => void): Promise<() => void>;
  window: QvWindow;
  app: { name(): Promise<string>; version(): Promise<string> };
  openUrl(url: string): Promise<void>;
}

declare global {
  interface Window {
    __QV__?: QvBridge;
  }
}

export const NOT_IN_SHELL = 'desktop shell not available';

function bridge(): QvBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__QV__;
}

function required(): QvBridge {
  const b = bridge();
  if (!b) throw new Error(NOT_IN_SHELL);
  return b;
}

export function isDesktopShell(): boolean {
  return bridge() !== undefined;
}

/** Calls a native command; rejects with the command's error text. */
export async function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  return (await required().invoke(cmd, args)) as T;
}

/** Subscribes to a native event; outside the shell answers an unsubscribe that does nothing. */
export async function listen<T = unknown>(
  event: string,
  handler: (e: ShellEvent<T>) => void,
): Promise<() => void> {
  const b = bridge();
  if (!b) return () => {};
  return b.listen(event, handler as (e: ShellEvent) => void);
}

/** The hosting window's label, or null outside the shell. */
export async function currentWindowLabel(): Promise<string | null> {
  const b = bridge();
  if (!b) return null;
  const label = b.window.label;
  return typeof label === 'function' ? await label.call(b.window) : label;
}

/** The label when it can be read without waiting (the shell may expose it as a string). */
export function currentWindowLabelSync(): string | null {
  const label = bridge()?.window.label;
  return typeof label === 'string' ? label : null;
}

export const currentWindow = {
  setSize: (w: number, h: number) => required().window.setSize(w, h),
  center: () => required().window.center(),
  currentMonitor: () => required().window.currentMonitor(),
  show: () => required().window.show(),
  hide: () => required().window.hide(),
  setFocus: () => required().window.setFocus(),
  setAlwaysOnTop: (onTop: boolean) => required().window.setAlwaysOnTop(onTop),
  startDragging: () => required().window.startDragging(),
};

export const windows = {
  allLabels: () => required().window.allWindows(),
  show: (label: string) => required().window.showWindow(label),
  focus: (label: string) => required().window.focusWindow(label),
};

export const app = {
  name: () => required().app.name(),
  version: () => required().app.version(),
};

export function openUrl(url: string): Promise<void> {
  return required().openUrl(url);
}

/** Runs a fire-and-forget shell request whose failure does not matter. */
export function ignoreFailure(run: () => Promise<unknown>): Promise<void> {
  try {
    return run().then(
      () => undefined,
      () => undefined,
    );
  } catch {
    return Promise.resolve();
  }
}

/** Display text of a rejected command: the value itself, or an error's message. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}
