import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../components/I18nProvider';
import { fail, installFakeShell } from '../../test/fakeShell';
import { loadConfig, saveConfig } from '../../utils/config';
import { translate } from '../../utils/i18n';
import { NewSession } from './NewSession';

type Answer = (cmd: string, args: Record<string, unknown>) => unknown;

const MODEL = (downloaded: boolean) => () => ({ mode: 'auto', capable: true, models: [{ language: 'en', downloaded, bytes: 0 }] });

function shell(extra: Record<string, Answer> = {}, label = 'main') {
  return installFakeShell(
    {
      asr_set_mode: () => null,
      asr_status: MODEL(true),
      open_copilot_window: () => null,
      set_window_capture_excluded: () => null,
      ...extra,
    },
    label,
  );
}

function service(answer: () => Response = () => new Response(JSON.stringify({ id: 77 }))) {
  const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => answer());
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

function renderWizard(mode = 0) {
  const onSessionReady = vi.fn();
  render(
    <I18nProvider>
      <NewSession initialMode={mode} onCancel={() => {}} onSessionReady={onSessionReady} />
    </I18nProvider>,
  );
  return onSessionReady;
}

const click = (name: string | RegExp) => fireEvent.click(screen.getByRole('button', { name }));

function toReadyStep() {
  click(/Continue/);
  click(/Continue/);
}

afterEach(() => vi.unstubAllGlobals());

describe('NewSession details and résumé steps', () => {
  it('keeps Continue disabled for a title of spaces and writes back an unknown speech language as en', () => {
    saveConfig({ language: 'xx' });
    renderWizard();
    expect(loadConfig().language).toBe('en');
    expect(screen.getByLabelText('Speech language')).toHaveValue('en');
    const title = screen.getByLabelText('Job title *');
    expect(title).toHaveFocus();
    fireEvent.change(title, { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: /Continue/ })).toBeDisabled();
    fireEvent.change(title, { target: { value: ' Engineer ' } });
    expect(screen.getByRole('button', { name: /Continue/ })).toBeEnabled();
  });

  it('pre-fills the résumé only when it was remembered', () => {
    saveConfig({ jobTitle: 'T', resumeText: 'old cv', resumeName: 'cv.txt', rememberResume: false });
    renderWizard();
    click(/Continue/);
    expect(screen.getByLabelText('...or paste resume text')).toHaveValue('');
  });

  it('clears a blank résumé and unticks remember on Continue', () => {
    saveConfig({ jobTitle: 'T', resumeText: 'cv', resumeName: 'cv.txt', rememberResume: true });
    renderWizard();
    click(/Continue/);
    expect(screen.getByText('Loaded: cv.txt (2 chars)')).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('...or paste resume text'), { target: { value: '  \n ' } });
    click(/Continue/);
    click(/Back/);
    expect(screen.getByLabelText('...or paste resume text')).toHaveValue('');
    expect(screen.getByLabelText('Remember this resume for next time')).not.toBeChecked();
    expect(screen.queryByText(/Loaded:/)).toBeNull();
  });

  it('refuses a PDF without a stored token and keeps the résumé', async () => {
    saveConfig({ jobTitle: 'T' });
    renderWizard();
    click(/Continue/);
    fireEvent.change(screen.getByLabelText('...or paste resume text'), { target: { value: 'typed' } });
    const file = new File(['%PDF'], 'cv.pdf', { type: 'application/pdf' });
    fireEvent.change(screen.getByLabelText('Upload (.txt / .md / .pdf / .docx)'), { target: { files: [file] } });
    expect(await screen.findByRole('alert')).toHaveTextContent('You must be signed in to upload PDF or DOCX resumes.');
    expect(screen.getByLabelText('...or paste resume text')).toHaveValue('typed');
  });
});

describe('résumé file picker', () => {
  it('speaks the interface language, shows the chosen file and shows a refusal as an error notice', async () => {
    saveConfig({ jobTitle: 'T', uiLanguage: 'de' });
    renderWizard();
    click(/Weiter/);
    const input = screen.getByLabelText('Hochladen (.txt / .md / .pdf / .docx)') as HTMLInputElement;
    expect(input).not.toBeVisible();
    const opened = vi.fn();
    input.addEventListener('click', opened);
    click('Datei auswählen');
    expect(opened).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Keine Datei ausgewählt')).toBeVisible();

    fireEvent.change(input, { target: { files: [new File(['Ten years of Go'], 'cv.txt', { type: 'text/plain' })] } });
    expect(await screen.findByText('cv.txt')).toBeVisible();
    expect(screen.queryByText('Keine Datei ausgewählt')).toBeNull();

    const big = new File([new Uint8Array(5 * 1024 * 1024 + 1)], 'big.pdf', { type: 'application/pdf' });
    fireEvent.change(input, { target: { files: [big] } });
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent('File too large. Maximum size is 5MB.');
    expect(alert).toHaveClass('qv-toast', 'error');
    expect(screen.getByText('big.pdf')).toBeVisible();
  });
});

describe('NewSession start', () => {
  it('without a token saves the fields and asks nothing', async () => {
    const s = shell();
    const fetchMock = service();
    saveConfig({ jobTitle: 'T' });
    renderWizard();
    toReadyStep();
    click('Start interview');
    expect(await screen.findByRole('alert')).toHaveTextContent('Not signed in. Please restart and sign in.');
    expect(fetchMock).not.toHaveBeenCalled();
    expect(s.calls).toEqual([]);
    expect(loadConfig()).toMatchObject({ jobTitle: 'T', interviewType: 0 });
  });

  it('writes the session record, creates the interview and opens the excluded overlay (interviewer mode)', async () => {
    const s = shell();
    const fetchMock = service();
    saveConfig({ token: 'tok', jobTitle: 'T', company: '', candidateName: 'A', jobDescription: 'stale', language: 'en' });
    const ready = renderWizard(1);
    click(/Continue/);
    fireEvent.change(screen.getByLabelText('...or paste resume text'), { target: { value: 'R' } });
    click(/Continue/);
    click('Start interview');
    await waitFor(() => expect(ready).toHaveBeenCalled());

    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('https://api.quorvenith.com/interviews');
    expect(JSON.parse(String(init?.body))).toEqual({
      job_title: 'T',
      job_description: 'Candidate name: A\nJob title: T\n\nResume:\nR',
      interview_type: 1,
      language: 'en',
    });
    expect(loadConfig()).toMatchObject({
      interviewId: '77',
      interviewType: 1,
      jobDescription: '',
      candidateName: 'A',
      resumeText: 'R',
      resumeName: '',
      rememberResume: false,
    });
    expect(s.calls.map((c) => c.cmd)).toEqual(['asr_set_mode', 'asr_status', 'open_copilot_window', 'set_window_capture_excluded']);
    expect(s.calls[3].args).toEqual({ label: 'copilot', excluded: true });
  });

  it('shows and focuses an existing overlay instead of opening one; a failed exclusion is ignored', async () => {
    const s = shell({ set_window_capture_excluded: fail('not supported') }, 'copilot');
    service();
    saveConfig({ token: 'tok', jobTitle: 'T' });
    const ready = renderWizard();
    toReadyStep();
    click('Start interview');
    await waitFor(() => expect(ready).toHaveBeenCalled());
    expect(s.windowCalls).toEqual(['showWindow(copilot)', 'focusWindow(copilot)']);
    expect(s.calls.map((c) => c.cmd)).not.toContain('open_copilot_window');
  });

  it('skips the model check for the cloud path', async () => {
    localStorage.setItem('asr.mode', 'cloud');
    const s = shell({ asr_status: MODEL(false) });
    service();
    saveConfig({ token: 'tok', jobTitle: 'T' });
    const ready = renderWizard();
    toReadyStep();
    click('Start interview');
    await waitFor(() => expect(ready).toHaveBeenCalled());
    expect(s.calls.map((c) => c.cmd)).toEqual(['open_copilot_window', 'set_window_capture_excluded']);
  });

  it('shows the service refusal and stays idle on the ready step', async () => {
    shell();
    service(() => new Response(JSON.stringify({ detail: 'Quota reached' }), { status: 403 }));
    saveConfig({ token: 'tok', jobTitle: 'T' });
    renderWizard();
    toReadyStep();
    click('Start interview');
    expect(await screen.findByRole('alert')).toHaveTextContent('Quota reached');
    expect(screen.getByRole('button', { name: 'Start interview' })).toBeEnabled();
    expect(loadConfig().interviewId).toBe('');
  });

  it('dismissing the download question leaves the wizard idle with the interview created', async () => {
    const s = shell({ asr_status: MODEL(false) });
    service();
    saveConfig({ token: 'tok', jobTitle: 'T' });
    const ready = renderWizard();
    toReadyStep();
    click('Start interview');
    await screen.findByRole('dialog', { name: 'Download speech model?' });
    expect(screen.getByRole('button', { name: 'Starting...' })).toBeDisabled();
    fireEvent.click(screen.getAllByRole('button', { name: 'Cancel' })[1]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: 'Start interview' })).toBeEnabled();
    expect(loadConfig().interviewId).toBe('77');
    expect(ready).not.toHaveBeenCalled();
    expect(s.calls.map((c) => c.cmd)).not.toContain('open_copilot_window');
  });

  it('opens the overlay after a failed download', async () => {
    const s = shell({ asr_status: MODEL(false), asr_download_model: fail('network unreachable') });
    service();
    saveConfig({ token: 'tok', jobTitle: 'T' });
    const ready = renderWizard();
    toReadyStep();
    click('Start interview');
    const dialog = await screen.findByRole('dialog');
    fireEvent.click(dialog.querySelector('button.primary')!);
    fireEvent.click(await screen.findByRole('button', { name: /Continue/ }));
    await waitFor(() => expect(ready).toHaveBeenCalled());
    expect(s.calls.map((c) => c.cmd)).toEqual([
      'asr_set_mode',
      'asr_status',
      'asr_download_model',
      'open_copilot_window',
      'set_window_capture_excluded',
    ]);
    expect(s.listenerCount('asr-download-progress')).toBe(0);
  });

  it('keeps a failed download on the wizard with the native reason until the user continues', async () => {
    let rejectDownload: (reason: string) => void = () => {};
    const s = shell({
      asr_status: MODEL(false),
      asr_download_model: () => new Promise((_resolve, reject) => (rejectDownload = reject)),
    });
    service();
    saveConfig({ token: 'tok', jobTitle: 'T' });
    const ready = renderWizard();
    toReadyStep();
    click('Start interview');
    fireEvent.click((await screen.findByRole('dialog')).querySelector('button.primary')!);
    await waitFor(() => expect(s.listenerCount('asr-download-progress')).toBe(1));
    s.emit('asr-download-progress', {
      language: 'en',
      bytes_downloaded: 0,
      bytes_total: 0,
      stage: 'error',
      message: 'Could not resolve host: models.test',
    });
    rejectDownload('HTTP request failed for https://models.test/en.tar.bz2');
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent(
      'Model download failed: HTTP request failed for https://models.test/en.tar.bz2: Could not resolve host: models.test.',
    );
    expect(ready).not.toHaveBeenCalled();
    expect(s.calls.map((c) => c.cmd)).not.toContain('open_copilot_window');
    click(/Continue/);
    await waitFor(() => expect(ready).toHaveBeenCalled());
    expect(s.calls.map((c) => c.cmd)).toContain('open_copilot_window');
  });
});

describe('a failed download says where the audio goes before Continue', () => {
  const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
  const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)';
  const NOTICE = 'If you continue, this session sends its audio to the Quorvenith service to recognise the speech.';

  it.each<[string, string, string, boolean]>([
    ['Linux', 'en', LINUX, true],
    ['Linux', 'fr', LINUX, true],
    ['macOS', 'en', MAC, false],
  ])('on %s in %s', async (_name, uiLanguage, userAgent, told) => {
    vi.spyOn(window.navigator, 'userAgent', 'get').mockReturnValue(userAgent);
    const s = shell({ asr_status: MODEL(false), asr_download_model: fail('network unreachable') });
    service();
    saveConfig({ token: 'tok', jobTitle: 'T', uiLanguage });
    const ready = renderWizard();
    const t = (key: string) => translate(uiLanguage, key);
    toReadyStep();
    click(t('Start interview button'));
    fireEvent.click((await screen.findByRole('dialog')).querySelector('button.primary')!);
    expect(await screen.findByRole('alert')).toHaveTextContent('Model download failed: network unreachable.');
    const continueButton = screen.getByRole('button', { name: t('Continue') });
    const notice = screen.queryByText(t(NOTICE));
    if (told) {
      expect(notice).not.toBeNull();
      expect(notice!.compareDocumentPosition(continueButton) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    } else {
      expect(notice).toBeNull();
      expect(document.body).not.toHaveTextContent('Quorvenith service');
    }
    expect(s.calls.map((c) => c.cmd)).not.toContain('open_copilot_window');
    fireEvent.click(continueButton);
    await waitFor(() => expect(ready).toHaveBeenCalled());
  });
});
