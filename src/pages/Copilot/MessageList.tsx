import { useLayoutEffect, useRef, useState } from 'react';
import { Markdown } from '../../components/Markdown';
import type { MessageRecord } from './conversation';

const BOTTOM_SLACK_PX = 24;

interface Props {
  messages: MessageRecord[];
  partialQ: string;
  emptyHint: string;
}

export function MessageList({ messages, partialQ, emptyHint }: Props) {
  const listRef = useRef<HTMLDivElement>(null);
  const stickToBottomRef = useRef(true);
  const lastScrollTopRef = useRef(0);
  const [showJump, setShowJump] = useState(false);

  useLayoutEffect(() => {
    const list = listRef.current;
    if (list && stickToBottomRef.current) list.scrollTop = list.scrollHeight;
  }, [messages, partialQ]);

  const onListScroll = () => {
    const list = listRef.current;
    if (!list) return;
    const distance = list.scrollHeight - list.scrollTop - list.clientHeight;
    const movedUp = list.scrollTop < lastScrollTopRef.current;
    lastScrollTopRef.current = list.scrollTop;
    const atBottom = distance < BOTTOM_SLACK_PX;
    // A smooth scroll towards the end passes through positions above it: only a move up
    // (the user's) stops the following.
    if (!atBottom && !movedUp) return;
    stickToBottomRef.current = atBottom;
    setShowJump(!atBottom);
  };

  const jumpToLatest = () => {
    const list = listRef.current;
    if (list) list.scrollTo({ top: list.scrollHeight });
    stickToBottomRef.current = true;
    setShowJump(false);
  };

  return (
    <>
      <div className="copilot-list" ref={listRef} onScroll={onListScroll} data-testid="copilot-list">
        {messages.length === 0 && partialQ === '' && (
          <Markdown className="copilot-empty" text={emptyHint} />
        )}
        {messages.map((m, i) => {
          const classes = ['copilot-msg', m.role === 'q' ? 'is-q' : 'is-a'];
          if (i === messages.length - 1) classes.push('is-last');
          return (
            <div key={m.id} className={classes.join(' ')} data-streaming={m.streaming || undefined}>
              <div className={`copilot-msg-body${m.streaming ? ' is-streaming' : ''}`}>
                {m.role === 'a' ? (
                  <Markdown className="copilot-md" text={m.text} />
                ) : (
                  <span className="copilot-msg-text">{m.text}</span>
                )}
                {m.streaming && <span className="copilot-cursor">▍</span>}
              </div>
            </div>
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
