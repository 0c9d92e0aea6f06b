import type { FakeAnswer } from '../../src/test/fakeShellBridge.mjs';

export function fakeShellScript(options: { label?: string; answers?: Record<string, FakeAnswer> }): string;
