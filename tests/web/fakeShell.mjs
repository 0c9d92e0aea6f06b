// The fake desktop-shell bridge injected into the page before its scripts run: the same
// bridge that Vitest installs, sent as source text.
import { installFakeShellBridge } from '../../src/test/fakeShellBridge.mjs';

export function fakeShellScript(options) {
  return `(${installFakeShellBridge.toString()})(${JSON.stringify(options)});`;
}
