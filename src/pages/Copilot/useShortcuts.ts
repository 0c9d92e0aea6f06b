import { useEffect, useRef } from 'react';

export interface ShortcutActions {
  hideWin: () => void;
  regenerate: () => void;
  togglePin: () => void;
  briefer: () => void;
  moreDetail: () => void;
  close: () => void;
}

/** Keys of the overlay page, matched by the character they produce (⌘ or Ctrl). */
export function useShortcuts(actions: ShortcutActions) {
  const ref = useRef(actions);
  ref.current = actions;

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const a = ref.current;
      if (e.key === 'Escape') {
        e.preventDefault();
        a.close();
        return;
      }
      if (!e.metaKey && !e.ctrlKey) return;
      const action: Record<string, (() => void) | null> = {
        h: a.hideWin,
        r: a.regenerate,
        l: a.togglePin,
        '1': a.briefer,
        '2': null, // normal length: nothing to ask for
        '3': a.moreDetail,
      };
      if (!(e.key in action)) return;
      e.preventDefault();
      action[e.key]?.();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
