import { memo, useCallback } from 'react';
import type { MessageRecord } from './conversation';
import { MessageRow } from './MessageRow';

/** Messages drawn together: a conversation of many blocks redraws only the block that changed. */
export const MESSAGE_BLOCK_SIZE = 32;

interface Props {
  messages: MessageRecord[];
  start: number;
  /** Whether the block ends with the conversation's last message. */
  holdsLast: boolean;
  track: (start: number, element: Element | null) => void;
}

function sameBlock(a: Props, b: Props): boolean {
  if (a.start !== b.start || a.holdsLast !== b.holdsLast) return false;
  const end = Math.min(a.start + MESSAGE_BLOCK_SIZE, a.messages.length);
  if (end !== Math.min(b.start + MESSAGE_BLOCK_SIZE, b.messages.length)) return false;
  for (let i = a.start; i < end; i++) if (a.messages[i] !== b.messages[i]) return false;
  return true;
}

export const MessageBlock = memo(function MessageBlock({ messages, start, holdsLast, track }: Props) {
  const ref = useCallback((e: HTMLDivElement | null) => track(start, e), [track, start]);

  const end = Math.min(start + MESSAGE_BLOCK_SIZE, messages.length);
  const rows = [];
  for (let i = start; i < end; i++) {
    rows.push(<MessageRow key={messages[i].id} message={messages[i]} isLast={holdsLast && i === end - 1} />);
  }
  return (
    <div className="copilot-block" ref={ref} data-start={start}>
      {rows}
    </div>
  );
}, sameBlock);

interface SpacerProps {
  start: number;
  count: number;
  height: number;
  track: (start: number, element: Element | null) => void;
}

/** A block far from view, not drawn: it keeps the place of its messages. */
export const BlockSpacer = memo(function BlockSpacer({ start, count, height, track }: SpacerProps) {
  const ref = useCallback((e: HTMLDivElement | null) => track(start, e), [track, start]);
  return <div className="copilot-block" ref={ref} data-start={start} data-messages={count} style={{ height }} />;
});
