import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installFakeShell } from '../../test/fakeShell';
import { FORGOT_PASSWORD_URL, REGISTER_URL } from '../../utils/endpoints';
import { SignIn } from './SignIn';

describe('sign-in page links', () => {
  it.each([
    ['Forgot password?', FORGOT_PASSWORD_URL],
    ['Create an account', REGISTER_URL],
  ])('%s opens %s in the browser', async (name, address) => {
    const shell = installFakeShell({}, 'main');
    render(<SignIn onSignedIn={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name }));
    await Promise.resolve();
    expect(shell.windowCalls).toEqual([`openUrl(${address})`]);
  });

  it('says in its own words when the browser cannot be opened', async () => {
    installFakeShell({}, 'main');
    window.__QV__!.openUrl = (url: string) => Promise.reject(`open \`${url}\`: Operation not supported`);
    render(<SignIn onSignedIn={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Forgot password?' }));
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent(`Could not open ${FORGOT_PASSWORD_URL}.`);
    expect(alert).not.toHaveTextContent('Operation not supported');
  });
});
