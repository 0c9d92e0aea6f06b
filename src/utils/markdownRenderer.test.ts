import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Workers that answer when the test says.
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((e: MessageEvent<{ id: number; html: string }>) => void) | null = null;
  onerror: (() => void) | null = null;
  asked: { id: number; text: string }[] = [];
  ended = false;

  constructor() {
    FakeWorker.made.push(this);
  }

  postMessage(message: { id: number; text: string }) {
    this.asked.push(message);
  }

  terminate() {
    this.ended = true;
  }

  answer() {
    const { id, text } = this.asked.shift()!;
    this.onmessage?.({ data: { id, html: `<p>${text}</p>` } } as MessageEvent<{ id: number; html: string }>);
  }
}

async function renderer() {
  vi.resetModules();
  return import('./markdownRenderer');
}

describe('the Markdown worker', () => {
  beforeEach(() => {
    FakeWorker.made = [];
    vi.stubGlobal('Worker', FakeWorker);
    vi.useFakeTimers();
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('is ended once idle, and a later render starts a fresh one', async () => {
    const { renderMarkdownOffThread, RENDER_TIME_LIMIT_MS, WORKER_IDLE_MS } = await renderer();
    const first = renderMarkdownOffThread('one');
    FakeWorker.made[0].answer();
    await expect(first).resolves.toBe('<p>one</p>');

    // Renders closer together than the idle time keep the worker.
    vi.advanceTimersByTime(WORKER_IDLE_MS - 1);
    const second = renderMarkdownOffThread('two');
    vi.advanceTimersByTime(RENDER_TIME_LIMIT_MS - 1);
    FakeWorker.made[0].answer();
    await expect(second).resolves.toBe('<p>two</p>');
    expect(FakeWorker.made).toHaveLength(1);
    expect(FakeWorker.made[0].ended).toBe(false);

    vi.advanceTimersByTime(WORKER_IDLE_MS);
    expect(FakeWorker.made[0].ended).toBe(true);

    const third = renderMarkdownOffThread('three');
    expect(FakeWorker.made).toHaveLength(2);
    FakeWorker.made[1].answer();
    await expect(third).resolves.toBe('<p>three</p>');
  });

  it('gives up a render past the time limit and sends the texts after it to a fresh worker', async () => {
    const { renderMarkdownOffThread, RENDER_TIME_LIMIT_MS } = await renderer();
    const slow = renderMarkdownOffThread('slow');
    const next = renderMarkdownOffThread('next');
    vi.advanceTimersByTime(RENDER_TIME_LIMIT_MS);
    await expect(slow).resolves.toBeNull();
    expect(FakeWorker.made[0].ended).toBe(true);
    expect(FakeWorker.made[1].asked.map((m) => m.text)).toEqual(['next']);
    FakeWorker.made[1].answer();
    await expect(next).resolves.toBe('<p>next</p>');
  });
});
