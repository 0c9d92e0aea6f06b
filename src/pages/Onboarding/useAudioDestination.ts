import { useEffect, useState } from 'react';
import { getMode, getStatus } from '../../utils/asr';
import { audioDestinationOf, type AudioDestination } from '../../utils/audioDestination';

/** Asks the native side once, when `ask` holds; null until it has answered. */
export function useAudioDestination(ask: boolean): AudioDestination | null {
  const [destination, setDestination] = useState<AudioDestination | null>(null);
  useEffect(() => {
    if (!ask) return;
    let live = true;
    getStatus()
      .catch(() => null)
      .then((status) => {
        if (live) setDestination(audioDestinationOf(status, getMode()));
      });
    return () => {
      live = false;
    };
  }, [ask]);
  return destination;
}
