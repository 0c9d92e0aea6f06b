import type { MonitorInfo } from './utils/shell';

export const ONBOARDING_SIZE = { width: 720, height: 670 } as const;

/** The signed-in main window: 80 % x 90 % of the monitor, in logical units. */
export function signedInSize(monitor: MonitorInfo): { width: number; height: number } {
  const scale = monitor.scaleFactor || 1;
  return {
    width: Math.round((0.8 * monitor.width) / scale),
    height: Math.round((0.9 * monitor.height) / scale),
  };
}
