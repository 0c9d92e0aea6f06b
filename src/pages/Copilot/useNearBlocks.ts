import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';

/** How far beyond the list's visible part a block is still drawn: one list height each way. */
const NEAR_MARGIN = '100% 0px';

/**
 * Which blocks of messages lie near the visible part of the list, by the index of their first
 * message. Each block's element is given to `track` with its index in `data-start`, and
 * `elementOf` answers it. Without IntersectionObserver every block counts as near.
 */
export function useNearBlocks(listRef: RefObject<HTMLElement | null>) {
  const [near, setNear] = useState<ReadonlySet<number> | null>(null);
  const observerRef = useRef<IntersectionObserver | null>(null);
  const elements = useRef(new Map<number, Element>());

  useEffect(() => {
    if (typeof IntersectionObserver === 'undefined' || !listRef.current) return;
    const observer = new IntersectionObserver(
      (entries) =>
        setNear((before) => {
          const next = new Set(before ?? []);
          for (const entry of entries) {
            const start = Number((entry.target as HTMLElement).dataset.start);
            if (entry.isIntersecting) next.add(start);
            else next.delete(start);
          }
          const same = before !== null && next.size === before.size && [...next].every((s) => before.has(s));
          return same ? before : next;
        }),
      { root: listRef.current, rootMargin: NEAR_MARGIN },
    );
    observerRef.current = observer;
    for (const element of elements.current.values()) observer.observe(element);
    return () => {
      observer.disconnect();
      observerRef.current = null;
    };
  }, [listRef]);

  const track = useCallback((start: number, element: Element | null) => {
    const old = elements.current.get(start);
    if (old === element) return;
    if (old) {
      observerRef.current?.unobserve(old);
      elements.current.delete(start);
    }
    if (element) {
      elements.current.set(start, element);
      observerRef.current?.observe(element);
    }
  }, []);

  const isNear = useCallback((start: number) => near === null || near.has(start), [near]);
  const elementOf = useCallback((start: number) => elements.current.get(start), []);
  return { isNear, track, elementOf };
}
