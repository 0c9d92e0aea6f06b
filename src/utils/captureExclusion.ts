import { runsOnLinux } from './platform';

/**
 * Whether the desktop shell can keep the overlay out of screen capture. Linux offers no such
 * facility, so the pages say so instead of promising it.
 */
export function captureExclusionAvailable(userAgent: string = navigator.userAgent): boolean {
  return !runsOnLinux(userAgent);
}

export const CAPTURE_EXCLUSION_UNAVAILABLE =
  'On Linux the overlay cannot be hidden from screen sharing or recording: anything that captures your screen shows it.';
