// Renders Markdown away from the page's event thread.
import { renderMarkdown } from './markdown';

interface WorkerScope {
  onmessage: ((e: MessageEvent<{ id: number; text: string }>) => void) | null;
  postMessage(message: { id: number; html: string }): void;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (e) => {
  scope.postMessage({ id: e.data.id, html: renderMarkdown(e.data.text) });
};
