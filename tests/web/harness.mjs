// A small sequential test harness for the browser tests.

export function createHarness() {
  const tests = [];
  // QV_BROWSER_TESTS=<text> runs only the tests whose name contains the text.
  const only = process.env.QV_BROWSER_TESTS ?? '';
  return {
    test(name, fn) {
      if (name.includes(only)) tests.push({ name, fn });
    },
    async run(makeContext) {
      let passed = 0;
      let failed = 0;
      for (const t of tests) {
        const ctx = await makeContext();
        try {
          await t.fn(ctx);
          passed += 1;
          console.log(`  ok   ${t.name}`);
        } catch (err) {
          failed += 1;
          console.log(`  FAIL ${t.name}\n       ${String(err?.stack ?? err).split('\n').slice(0, 6).join('\n       ')}`);
        } finally {
          await ctx.dispose(t.name);
        }
      }
      return { passed, failed };
    },
  };
}

export function assert(condition, message) {
  if (!condition) throw new Error(`assertion failed: ${message}`);
}

export function assertEqual(actual, expected, message) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${message}: expected ${e}, got ${a}`);
}

/** Waits until fn() answers a truthy value; fails with the message after the timeout. */
export async function waitFor(fn, message, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${message} (last: ${String(last)})`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
