import { describe, expect, it } from 'vitest';
import { captureExclusionAvailable } from './captureExclusion';

describe('captureExclusionAvailable', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', false],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)', true],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', true],
  ])('%s → %s', (agent, expected) => {
    expect(captureExclusionAvailable(agent)).toBe(expected);
  });
});
