/** Whether the page runs in the Linux build's web view (its user agent names Linux). */
export function runsOnLinux(userAgent: string = navigator.userAgent): boolean {
  return /\bLinux\b/.test(userAgent);
}

/** A keyboard shortcut as this platform writes it: the macOS form, or the Linux one. */
export function shortcutText(mac: string, linux: string): string {
  return runsOnLinux() ? linux : mac;
}
