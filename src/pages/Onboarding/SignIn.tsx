import { useState, type FormEvent } from 'react';
import { IconArrowUpRight, IconEye, IconEyeOff, IconLock, IconMail } from '../../components/icons';
import { login } from '../../utils/api';
import { isAppleSignInSupported, loginWithApple } from '../../utils/appleSignIn';
import { loadConfig } from '../../utils/config';
import { FORGOT_PASSWORD_URL, REGISTER_URL, WEB_BASE } from '../../utils/endpoints';
import { isGoogleConfigured, loginWithGoogle } from '../../utils/googleOAuth';
import { fillPlaceholders } from '../../utils/i18n';
import { LINK_OPEN_FAILED, openLink } from '../../utils/links';
import { errorText } from '../../utils/shell';
import { Logo } from './Logo';
import { isAppleCancel, isGoogleCancel, storeSignIn } from './storeSignIn';

function GoogleMark() {
  return (
    <svg width="18" height="18" viewBox="0 0 48 48" aria-hidden="true" focusable="false">
      <path fill="#EA4335" d="M24 9.5c3.54 0 6.71 1.22 9.21 3.6l6.85-6.85C35.9 2.38 30.47 0 24 0 14.62 0 6.51 5.38 2.56 13.22l7.98 6.19C12.43 13.72 17.74 9.5 24 9.5z" />
      <path fill="#4285F4" d="M46.98 24.55c0-1.57-.15-3.09-.38-4.55H24v9.02h12.94c-.58 2.96-2.26 5.48-4.78 7.18l7.73 6c4.51-4.18 7.09-10.36 7.09-17.65z" />
      <path fill="#FBBC05" d="M10.53 28.59c-.48-1.45-.76-2.99-.76-4.59s.27-3.14.76-4.59l-7.98-6.19C.92 16.46 0 20.12 0 24c0 3.88.92 7.54 2.56 10.78l7.97-6.19z" />
      <path fill="#34A853" d="M24 48c6.48 0 11.93-2.13 15.89-5.81l-7.73-6c-2.15 1.45-4.92 2.3-8.16 2.3-6.26 0-11.57-4.22-13.47-9.91l-7.98 6.19C6.51 42.62 14.62 48 24 48z" />
    </svg>
  );
}

function AppleMark() {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" focusable="false">
      <path d="M16.37 12.7c-.02-2.3 1.88-3.4 1.96-3.46-1.07-1.56-2.73-1.78-3.32-1.8-1.41-.14-2.76.83-3.47.83-.72 0-1.82-.81-2.99-.79-1.54.02-2.96.9-3.75 2.27-1.6 2.78-.41 6.89 1.15 9.14.76 1.1 1.67 2.34 2.86 2.3 1.15-.05 1.58-.74 2.97-.74 1.38 0 1.77.74 2.98.72 1.23-.02 2.01-1.12 2.77-2.23.87-1.28 1.23-2.51 1.25-2.58-.03-.01-2.39-.92-2.41-3.66zM14.1 5.96c.63-.77 1.06-1.83.94-2.89-.91.04-2.01.61-2.66 1.37-.58.67-1.09 1.76-.96 2.8 1.02.08 2.05-.52 2.68-1.28z" />
    </svg>
  );
}

/** The sign-in step: password form, Google and (App Store edition) Apple. */
export function SignIn({ onSignedIn }: { onSignedIn: () => void }) {
  const [email, setEmail] = useState(() => loadConfig().email);
  const [password, setPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [busyPassword, setBusyPassword] = useState(false);
  const [busyGoogle, setBusyGoogle] = useState(false);
  const [busyApple, setBusyApple] = useState(false);
  const [error, setError] = useState('');

  const googleAvailable = isGoogleConfigured();
  const appleAvailable = isAppleSignInSupported();
  const anyBusy = busyPassword || busyGoogle || busyApple;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (anyBusy) return;
    setError('');
    const typed = email.trim();
    if (!typed || !password) {
      setError('Please enter your email and password.');
      return;
    }
    setBusyPassword(true);
    try {
      storeSignIn(await login(typed, password), typed);
      onSignedIn();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusyPassword(false);
    }
  };

  const google = async () => {
    if (busyPassword || busyGoogle) return;
    setError('');
    setBusyGoogle(true);
    try {
      storeSignIn(await loginWithGoogle());
      onSignedIn();
    } catch (err) {
      const text = errorText(err);
      if (!isGoogleCancel(text)) setError(text);
    } finally {
      setBusyGoogle(false);
    }
  };

  const apple = async () => {
    if (anyBusy) return;
    setError('');
    setBusyApple(true);
    try {
      storeSignIn(await loginWithApple());
      onSignedIn();
    } catch (err) {
      const text = errorText(err);
      if (!isAppleCancel(text)) setError(text);
    } finally {
      setBusyApple(false);
    }
  };

  const open = (url: string) => {
    void openLink(url).then((opened) => {
      if (!opened) setError(fillPlaceholders(LINK_OPEN_FAILED, { address: url }));
    });
  };

  const websiteHost = (() => {
    try {
      return new URL(WEB_BASE).host;
    } catch {
      return WEB_BASE;
    }
  })();

  return (
    <div className="qv-signin-wrap">
      <div className="qv-signin">
        <div className="qv-signin-brand">
          <Logo />
          <h1>Welcome to Quorvenith</h1>
          <p>Your stealth interview copilot. Sign in to continue.</p>
        </div>
        <div className="qv-signin-card">
          <form className="qv-col" onSubmit={(e) => void submit(e)} noValidate>
            <div className="qv-input-wrap">
              <IconMail size={16} className="lead-icon" />
              <input
                type="email"
                placeholder="Email"
                aria-label="Email"
                autoComplete="email"
                value={email}
                disabled={anyBusy}
                onChange={(e) => setEmail(e.target.value)}
              />
            </div>
            <div className="qv-input-wrap has-trail">
              <IconLock size={16} className="lead-icon" />
              <input
                type={showPassword ? 'text' : 'password'}
                placeholder="Password"
                aria-label="Password"
                autoComplete="current-password"
                value={password}
                disabled={anyBusy}
                onChange={(e) => setPassword(e.target.value)}
              />
              <button
                type="button"
                className="trail-btn"
                disabled={anyBusy}
                title={showPassword ? 'Hide password' : 'Show password'}
                aria-label={showPassword ? 'Hide password' : 'Show password'}
                onClick={() => setShowPassword((s) => !s)}
              >
                {showPassword ? <IconEyeOff size={16} /> : <IconEye size={16} />}
              </button>
            </div>
            <button type="submit" className="primary qv-signin-submit" disabled={anyBusy}>
              {busyPassword ? 'Signing in…' : 'Sign in'}
            </button>
            <div className="qv-signin-forgot">
              <button type="button" className="qv-link-btn" disabled={anyBusy} onClick={() => open(FORGOT_PASSWORD_URL)}>
                Forgot password?
              </button>
            </div>
          </form>
          {googleAvailable && (
            <div className="qv-divider">
              <span>or</span>
            </div>
          )}
          {appleAvailable && (
            <button
              type="button"
              className="abtn"
              title="Sign in with your Apple ID"
              disabled={anyBusy}
              onClick={() => void apple()}
            >
              <AppleMark />
              {busyApple ? 'Waiting for Apple…' : 'Continue with Apple'}
            </button>
          )}
          {googleAvailable && (
            <button
              type="button"
              className="gbtn"
              title={busyGoogle ? 'Cancel Google sign-in' : 'Sign in with your Google account'}
              disabled={busyPassword || busyApple}
              onClick={() => void google()}
            >
              <GoogleMark />
              {busyGoogle ? 'Waiting for Google… (click to cancel)' : 'Continue with Google'}
            </button>
          )}
          {error && (
            <div className="qv-toast error" role="alert">
              {error}
            </div>
          )}
        </div>
        <div className="qv-signin-footer">
          Don't have an account?{' '}
          <button
            type="button"
            className="qv-link-btn accent"
            disabled={anyBusy}
            title={`Opens ${websiteHost}/register in your browser`}
            onClick={() => open(REGISTER_URL)}
          >
            Create an account
            <IconArrowUpRight size={12} />
          </button>
        </div>
      </div>
    </div>
  );
}
