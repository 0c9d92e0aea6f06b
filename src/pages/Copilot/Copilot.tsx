import type { MouseEvent } from 'react';
import {
  IconClose,
  IconMinus,
  IconPause,
  IconPin,
  IconPinOff,
  IconPlay,
  IconScissors,
} from '../../components/icons';
import { currentWindow, ignoreFailure } from '../../utils/shell';
import { shortcutText } from '../../utils/platform';
import { MessageList } from './MessageList';
import {
  INSTRUCTION_BRIEFER,
  INSTRUCTION_MORE_DETAIL,
  INSTRUCTION_REGENERATE,
  stateMeta,
} from './texts';
import { useCopilotSession } from './useCopilotSession';
import { useScreenshotFlow } from './useScreenshotFlow';
import { useShortcuts } from './useShortcuts';

export function Copilot() {
  const session = useCopilotSession();
  const { analyzeScreenshotSelection } = useScreenshotFlow(session);
  const { state, running, pinned, error, offerMicFallback, start, stop, close, togglePin, hideWin } =
    session;

  useShortcuts({
    hideWin,
    togglePin,
    close: () => void close(),
    regenerate: () => session.sendInstruction(INSTRUCTION_REGENERATE),
    moreDetail: () => session.sendInstruction(INSTRUCTION_MORE_DETAIL),
    briefer: () => session.sendInstruction(INSTRUCTION_BRIEFER),
  });

  const meta = stateMeta[state];

  const onStatusMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    // Only the bar's own surface drags; its items stay clickable.
    if (e.button === 0 && e.target === e.currentTarget) {
      void ignoreFailure(() => currentWindow.startDragging());
    }
  };

  return (
    // English only: left to right whatever the document's direction.
    <div className="copilot-shell" dir="ltr">
      <div className="copilot-status" onMouseDown={onStatusMouseDown}>
        <span className={`pulse${meta.live ? '' : ' idle'}`} />
        <span className={`label${meta.live ? ' live' : ''}`} data-testid="copilot-phase">
          {meta.label}
        </span>
        <span className="spacer" />
        <button
          type="button"
          className="copilot-iconbtn"
          title={`Analyze screenshot (${shortcutText('⌘⇧S', 'Ctrl+Shift+S')})`}
          onClick={() => void analyzeScreenshotSelection()}
        >
          <IconScissors size={13} />
        </button>
        <button
          type="button"
          className={`copilot-iconbtn${pinned ? ' active' : ''}`}
          title={`${pinned ? 'Unpin' : 'Pin'} (${shortcutText('⌘L', 'Ctrl+L')})`}
          onClick={togglePin}
        >
          {pinned ? <IconPin size={13} /> : <IconPinOff size={13} />}
        </button>
        {running ? (
          <button type="button" className="copilot-iconbtn" title="Pause" onClick={() => void stop()}>
            <IconPause size={11} style={{ color: 'var(--danger-text)' }} />
          </button>
        ) : (
          <button type="button" className="copilot-iconbtn active" title="Start" onClick={() => void start()}>
            <IconPlay size={11} />
          </button>
        )}
        <button type="button" className="copilot-iconbtn" title={`Hide (${shortcutText('⌘H', 'Ctrl+H')})`} onClick={hideWin}>
          <IconMinus size={13} />
        </button>
        <button type="button" className="copilot-iconbtn" title="Close (Esc)" onClick={() => void close()}>
          <IconClose size={13} />
        </button>
      </div>
      {error !== '' && (
        <div className="copilot-banner" role="alert">
          <span>{error}</span>
          {offerMicFallback && (
            <button type="button" className="copilot-iconbtn active" onClick={() => void start(true)}>
              Use microphone instead
            </button>
          )}
        </div>
      )}
      <MessageList messages={session.messages} partialQ={session.partialQ} emptyHint={session.emptyHint} />
    </div>
  );
}
