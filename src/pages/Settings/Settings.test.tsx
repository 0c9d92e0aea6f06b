import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../components/I18nProvider';
import { fail, installFakeShell } from '../../test/fakeShell';
import { saveConfig } from '../../utils/config';
import { feedbackImageError } from './feedbackImage';
import { Settings, type SettingsTab } from './Settings';

function renderSettings(initialTab: SettingsTab, onSignOut = () => {}) {
  render(
    <I18nProvider>
      <Settings initialTab={initialTab} theme="dark" onThemeChange={() => {}} onBack={() => {}} onSignOut={onSignOut} />
    </I18nProvider>,
  );
}

afterEach(() => vi.unstubAllGlobals());

describe('feedback attachment', () => {
  it.each([
    [{ type: 'image/png', size: 3_145_728 }, null],
    [{ type: 'image/webp', size: 3_145_729 }, 'Image too large (3.1 MB). Max 3 MB.'],
    [{ type: 'image/bmp', size: 10 }, 'Unsupported image type. Please use JPEG, PNG, WEBP or GIF.'],
  ])('%j: %s', (file, expected) => expect(feedbackImageError(file)).toBe(expected));
});

describe('Settings', () => {
  it.each([
    ['the stored e-mail', 'me@x.test', 'me@x.test'],
    ['a dash', '', '—'],
  ])('without a token the account tab asks nothing and shows %s', (_name, email, shown) => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    saveConfig({ email });
    renderSettings('account');
    expect(screen.getByText(shown)).toBeInTheDocument();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('a failed deletion shows its message in the dialog and can be retried', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ detail: 'Try later' }), { status: 503 })));
    const onSignOut = vi.fn();
    renderSettings('stealth', onSignOut);
    fireEvent.click(screen.getByRole('tab', { name: 'Account' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete account' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByPlaceholderText('DELETE')).toHaveFocus();
    fireEvent.change(within(dialog).getByPlaceholderText('DELETE'), { target: { value: 'DELETE' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete account' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Try later');
    expect(within(dialog).getByRole('button', { name: 'Delete account' })).toBeEnabled();
    expect(onSignOut).not.toHaveBeenCalled();
  });

  it('on incapable hardware warns and disables the download', async () => {
    installFakeShell(
      { asr_set_mode: () => null, asr_status: () => ({ mode: 'auto', capable: false, models: [{ language: 'en', downloaded: false, bytes: 0 }] }) },
      'main',
    );
    renderSettings('speech');
    expect(await screen.findByText(/isn't supported on this hardware/)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Download (≈ 100 MB)' })).toBeDisabled();
  });

  // The speech tab with a download started whose command has not answered yet.
  async function startDownloadThatFails() {
    let reject: (reason: string) => void = () => {};
    const shell = installFakeShell(
      {
        asr_set_mode: () => null,
        asr_status: () => ({ mode: 'auto', capable: true, models: [{ language: 'en', downloaded: false, bytes: 0 }] }),
        asr_download_model: () => new Promise((_resolve, fail) => (reject = fail)),
      },
      'main',
    );
    renderSettings('speech');
    fireEvent.click(await screen.findByRole('button', { name: 'Download (≈ 100 MB)' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Download (≈ 100 MB)' }));
    await waitFor(() => expect(shell.listenerCount('asr-download-progress')).toBe(1));
    return { shell, rejectDownload: (reason: string) => reject(reason) };
  }

  it('a failed download shows its message, removes the bar and ignores later progress', async () => {
    const { shell, rejectDownload } = await startDownloadThatFails();
    const progress = (bytes: number) => ({ language: 'en', bytes_downloaded: bytes, bytes_total: 100, stage: 'download', message: '' });
    shell.emit('asr-download-progress', progress(40));
    await waitFor(() => expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '40'));
    rejectDownload('download failed: connection reset');
    expect(await screen.findByRole('alert')).toHaveTextContent('download failed: connection reset');
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(shell.listenerCount('asr-download-progress')).toBe(0);
    expect(screen.getByRole('button', { name: 'Download (≈ 100 MB)' })).toBeEnabled();
  });

  it.each([
    ['with the reason of the error event', 'Could not resolve host: models.test', 'HTTP request failed: Could not resolve host: models.test'],
    ['once when the answer already holds the reason', 'HTTP request failed', 'HTTP request failed'],
  ])('a failed download shows the native side\'s reason %s', async (_, eventMessage, shown) => {
    const { shell, rejectDownload } = await startDownloadThatFails();
    shell.emit('asr-download-progress', { language: 'fr', bytes_downloaded: 0, bytes_total: 0, stage: 'error', message: 'other model' });
    shell.emit('asr-download-progress', { language: 'en', bytes_downloaded: 0, bytes_total: 0, stage: 'error', message: eventMessage });
    rejectDownload('HTTP request failed');
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
  });

  it('a status query that fails after a download clears the model rows', async () => {
    let statusFails = false;
    installFakeShell(
      {
        asr_set_mode: () => null,
        asr_status: () => {
          if (statusFails) throw 'status unavailable';
          return { mode: 'auto', capable: true, models: [{ language: 'en', downloaded: false, bytes: 0 }] };
        },
        asr_download_model: () => {
          statusFails = true;
          return null;
        },
      },
      'main',
    );
    renderSettings('speech');
    fireEvent.click(await screen.findByRole('button', { name: 'Download (≈ 100 MB)' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Download (≈ 100 MB)' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('status unavailable');
    expect(screen.queryByText('English')).toBeNull();
    expect(screen.queryByRole('button', { name: /Download/ })).toBeNull();
  });

  it('a failed status query shows its message and no rows', async () => {
    installFakeShell({ asr_set_mode: () => null, asr_status: fail('status unavailable') }, 'main');
    renderSettings('speech');
    expect(await screen.findByRole('alert')).toHaveTextContent('status unavailable');
    expect(screen.queryByText('Not installed')).toBeNull();
  });
});
