import { useCallback, useEffect, useRef, useState } from 'react';
import { EMPTY_CONVERSATION, type Conversation } from './conversation';

/**
 * Streamed chunks reach the list at most this often. Each redraw of a streaming answer costs the
 * overlay's web process tens of milliseconds of a core on a machine without a GPU.
 */
export const STREAM_SHOW_MS = 200;

/**
 * The conversation as the list shows it, and the newest one (`conversationRef`).
 * `setConversation` shows a change at once. `showStreamed` shows the first chunk of a run at
 * once and later ones at most once per STREAM_SHOW_MS, always the newest conversation.
 */
export function usePacedConversation() {
  const [shown, setShown] = useState<Conversation>(EMPTY_CONVERSATION);
  const conversationRef = useRef<Conversation>(EMPTY_CONVERSATION);
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const heldRef = useRef(false);

  const stopPacing = useCallback(() => {
    if (timerRef.current !== null) clearTimeout(timerRef.current);
    timerRef.current = null;
    heldRef.current = false;
  }, []);

  const setConversation = useCallback(
    (next: Conversation) => {
      conversationRef.current = next;
      stopPacing();
      setShown(next);
    },
    [stopPacing],
  );

  const showStreamed = useCallback((next: Conversation) => {
    conversationRef.current = next;
    if (timerRef.current !== null) {
      heldRef.current = true;
      return;
    }
    setShown(next);
    const tick = () => {
      if (!heldRef.current) {
        timerRef.current = null;
        return;
      }
      heldRef.current = false;
      setShown(conversationRef.current);
      timerRef.current = setTimeout(tick, STREAM_SHOW_MS);
    };
    timerRef.current = setTimeout(tick, STREAM_SHOW_MS);
  }, []);

  useEffect(() => stopPacing, [stopPacing]);

  return { conversation: shown, conversationRef, setConversation, showStreamed };
}
