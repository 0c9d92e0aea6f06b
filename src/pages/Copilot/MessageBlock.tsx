import { memo } from 'react';
import type { MessageRecord } from './conversation';
import { MessageRow } from './MessageRow';

/** Messages drawn together: a conversation of many blocks redraws only the block that changed. */
export const MESSAGE_BLOCK_SIZE = 32;

interface Props {
  messages: MessageRecord[];
  start: number;
  /** Whether the block ends with the conversation's last message. */
  holdsLast: boolean;
}

function sameBlock(a: Props, b: Props): boolean {
  if (a.start !== b.start || a.holdsLast !== b.holdsLast) return false;
  const end = Math.min(a.start + MESSAGE_BLOCK_SIZE, a.messages.length);
  if (end !== Math.min(b.start + MESSAGE_BLOCK_SIZE, b.messages.length)) return false;
  for (let i = a.start; i < end; i++) if (a.messages[i] !== b.messages[i]) return false;
  return true;
}

export const MessageBlock = memo(function MessageBlock({ messages, start, holdsLast }: Props) {
  const end = Math.min(start + MESSAGE_BLOCK_SIZE, messages.length);
  const rows = [];
  for (let i = start; i < end; i++) {
    rows.push(<MessageRow key={messages[i].id} message={messages[i]} isLast={holdsLast && i === end - 1} />);
  }
  return <>{rows}</>;
}, sameBlock);
