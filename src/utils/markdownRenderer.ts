/** A render that takes longer is given up: its text shows as plain text. */
export const RENDER_TIME_LIMIT_MS = 2500;
/**
 * A worker without a render for this long is ended: its heap (several MiB after a long
 * conversation) goes back to the system between answers, and the next render starts a fresh one.
 */
export const WORKER_IDLE_MS = 10_000;

interface Job {
  id: number;
  text: string;
  done: (html: string | null) => void;
}

/**
 * Renders Markdown in a worker, one text at a time in the order asked. A render that runs
 * past the time limit ends the worker and answers null; later texts go to a fresh worker.
 * An idle worker is ended too.
 */
class WorkerRenderer {
  private worker: Worker | null = null;
  private jobs: Job[] = [];
  private nextId = 1;
  private timer: ReturnType<typeof setTimeout> | null = null;

  render(text: string): Promise<string | null> {
    return new Promise((done) => {
      const job = { id: this.nextId++, text, done };
      this.jobs.push(job);
      this.post(job);
      if (this.jobs.length === 1) this.armTimer();
    });
  }

  private post(job: Job): void {
    if (!this.worker) {
      this.worker = new Worker(new URL('./markdownWorker.ts', import.meta.url), { type: 'module' });
      this.worker.onmessage = (e: MessageEvent<{ id: number; html: string }>) => this.finish(e.data.id, e.data.html);
      this.worker.onerror = () => this.giveUp();
    }
    this.worker.postMessage({ id: job.id, text: job.text });
  }

  /** The time limit of the render at the head of the queue, or the idle end of a worker without renders. */
  private armTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.jobs.length > 0) this.timer = setTimeout(() => this.giveUp(), RENDER_TIME_LIMIT_MS);
    else this.timer = this.worker ? setTimeout(() => this.end(), WORKER_IDLE_MS) : null;
  }

  private end(): void {
    this.worker?.terminate();
    this.worker = null;
  }

  private finish(id: number, html: string): void {
    if (this.jobs[0]?.id !== id) return;
    this.jobs.shift()!.done(html);
    this.armTimer();
  }

  /** Ends the worker with the render at the head of the queue; the others start over. */
  private giveUp(): void {
    this.end();
    this.jobs.shift()?.done(null);
    for (const job of this.jobs) this.post(job);
    this.armTimer();
  }
}

let shared: WorkerRenderer | null = null;

/**
 * Whether Markdown is rendered off the page's event thread. Built pages always are, so the
 * renderer itself stays out of the page's script; only tests without workers render in place.
 */
export const RENDERS_OFF_THREAD = import.meta.env.MODE !== 'test' || typeof Worker !== 'undefined';

/** The HTML of a Markdown text, or null when rendering it took too long. */
export function renderMarkdownOffThread(text: string): Promise<string | null> {
  shared ??= new WorkerRenderer();
  return shared.render(text);
}
