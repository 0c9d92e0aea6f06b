import { memo } from 'react';
import { Markdown } from '../../components/Markdown';
import type { MessageRecord } from './conversation';

// A drawn box, not a glyph: a glyph's anti-aliased edge can outlive it on a transparent window.
const ANSWER_CURSOR = '<span class="copilot-cursor is-box" aria-hidden="true"></span>';

interface Props {
  message: MessageRecord;
  isLast: boolean;
}

/** One message of the conversation; drawn again only when its record or its place as the last one changes. */
export const MessageRow = memo(function MessageRow({ message: m, isLast }: Props) {
  const classes = ['copilot-msg', m.role === 'q' ? 'is-q' : 'is-a'];
  if (isLast) classes.push('is-last');
  return (
    <div className={classes.join(' ')} data-streaming={m.streaming || undefined}>
      <div className={`copilot-msg-body${m.streaming ? ' is-streaming' : ''}`}>
        {m.role === 'a' ? (
          <Markdown className="copilot-md" text={m.text} cursor={m.streaming ? ANSWER_CURSOR : undefined} />
        ) : (
          <>
            <span className="copilot-msg-text">{m.text}</span>
            {m.streaming && <span className="copilot-cursor is-box" aria-hidden="true" />}
          </>
        )}
      </div>
    </div>
  );
});
