import type { MonitorInfo } from './utils/shell';

export const ONBOARDING_SIZE = { width: 720, height: 670 } as const;

/** The signed-in main window: 80 % x 90 % of the monitor's work area (or of the whole monitor
 * where no work area is known), in logical units. */
export function signedInSize(monitor: MonitorInfo): { width: number; height: number } {
  const scale = monitor.scaleFactor || 1;
  const area = monitor.workArea ?? monitor;
  return {
    width: Math.round((0.8 * area.width) / scale),
    height: Math.round((0.9 * area.height) / scale),
  };
}
