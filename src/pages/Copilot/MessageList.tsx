import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Markdown } from '../../components/Markdown';
import type { MessageRecord } from './conversation';
import { BlockSpacer, MESSAGE_BLOCK_SIZE, MessageBlock } from './MessageBlock';
import { useNearBlocks } from './useNearBlocks';

const BOTTOM_SLACK_PX = 24;
/** The newest messages are always drawn, wherever the list stands: the following needs them. */
const ALWAYS_DRAWN = 2 * MESSAGE_BLOCK_SIZE;

function blockStarts(count: number): number[] {
  const starts = [];
  for (let start = 0; start < count; start += MESSAGE_BLOCK_SIZE) starts.push(start);
  return starts;
}

interface Props {
  messages: MessageRecord[];
  partialQ: string;
  emptyHint: string;
}

export function MessageList({ messages, partialQ, emptyHint }: Props) {
  const listRef = useRef<HTMLDivElement>(null);
  const stickToBottomRef = useRef(true);
  // Set while a smooth scroll that we started runs towards the end; its scroll events
  // pass through positions above the end and must not stop the following.
  const scrollingToEndRef = useRef(false);
  const lastScrollTopRef = useRef(0);
  const [showJump, setShowJump] = useState(false);
  // A long conversation keeps only the blocks near view drawn: each drawn message holds memory.
  const { isNear, track, elementOf } = useNearBlocks(listRef);
  const heights = useRef(new Map<number, number>());

  // A block far from view is drawn as a spacer of its height, measured while it was last drawn.
  const spacerHeight = (start: number): number | undefined => {
    if (isNear(start) || start + ALWAYS_DRAWN >= messages.length) return undefined;
    const element = elementOf(start);
    if (element instanceof HTMLElement && !element.dataset.messages) heights.current.set(start, element.offsetHeight);
    return heights.current.get(start);
  };

  const scrollToEnd = (list: HTMLDivElement) => {
    const from = list.scrollTop;
    list.scrollTop = list.scrollHeight;
    scrollingToEndRef.current = list.scrollTop !== list.scrollHeight - list.clientHeight;
    lastScrollTopRef.current = from;
  };

  useLayoutEffect(() => {
    const list = listRef.current;
    if (list && stickToBottomRef.current) scrollToEnd(list);
  }, [messages, partialQ]);

  // Answers are drawn after their messages change (once a frame, and when rendered): follow those too.
  useEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const observer = new MutationObserver(() => {
      if (stickToBottomRef.current) scrollToEnd(list);
    });
    observer.observe(list, { childList: true, subtree: true, characterData: true });
    return () => observer.disconnect();
  }, []);

  const onListScroll = () => {
    const list = listRef.current;
    if (!list) return;
    const distance = list.scrollHeight - list.scrollTop - list.clientHeight;
    const atBottom = distance < BOTTOM_SLACK_PX;
    const towardsEnd = scrollingToEndRef.current && list.scrollTop >= lastScrollTopRef.current;
    lastScrollTopRef.current = list.scrollTop;
    if (!atBottom && towardsEnd) return;
    scrollingToEndRef.current = false;
    stickToBottomRef.current = atBottom;
    setShowJump(!atBottom);
  };

  const jumpToLatest = () => {
    const list = listRef.current;
    if (list) scrollToEnd(list);
    stickToBottomRef.current = true;
    setShowJump(false);
  };

  return (
    <>
      <div className="copilot-list" ref={listRef} onScroll={onListScroll} data-testid="copilot-list">
        {messages.length === 0 && partialQ === '' && (
          <Markdown className="copilot-empty" text={emptyHint} />
        )}
        {blockStarts(messages.length).map((start) => {
          const height = spacerHeight(start);
          if (height !== undefined) {
            return <BlockSpacer key={start} start={start} count={MESSAGE_BLOCK_SIZE} height={height} track={track} />;
          }
          return (
            <MessageBlock
              key={start}
              messages={messages}
              start={start}
              holdsLast={start + MESSAGE_BLOCK_SIZE >= messages.length}
              track={track}
            />
          );
        })}
        {partialQ !== '' && (
          <div className="copilot-msg is-q is-partial">
            <div className="copilot-msg-body">
              <span className="copilot-msg-text">{partialQ}</span>
              <span className="copilot-cursor">…</span>
            </div>
          </div>
        )}
      </div>
      {showJump && (
        <button type="button" className="copilot-jump" title="Jump to latest" onClick={jumpToLatest}>
          ↓ latest
        </button>
      )}
    </>
  );
}
