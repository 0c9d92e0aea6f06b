import { openUrl } from './shell';

/** Said when a link could not be opened; translated where the page is. */
export const LINK_OPEN_FAILED = 'Could not open {address}.';

const OPENABLE = /^(?:https?|mailto):/i;

/** The address when the default browser opens it (http, https, mailto), else null. */
export function openableAddress(href: string | null | undefined): string | null {
  const address = (href ?? '').trim();
  return OPENABLE.test(address) ? address : null;
}

/**
 * Opens a link in the default browser; an empty, relative or other address does nothing.
 * Answers false when the browser could not be opened.
 */
export async function openLink(href: string | null | undefined): Promise<boolean> {
  const address = openableAddress(href);
  if (address === null) return true;
  try {
    await openUrl(address);
    return true;
  } catch {
    return false;
  }
}
