import { useCallback, useEffect, useRef } from 'react';
import { analyzeScreenshot } from '../../utils/api';
import { b64ToBytes } from '../../utils/base64';
import { loadConfig } from '../../utils/config';
import { toBackendInterviewType } from '../../utils/interviewType';
import { currentWindow, errorText, ignoreFailure, invoke, listen } from '../../utils/shell';
import { NOT_INITIALIZED_SCREENSHOT } from './texts';
import type { CopilotSession } from './useCopilotSession';

interface ScreenshotResult {
  data_b64?: string;
  mime_type?: string;
  filename?: string;
}

function newResponseId(): string {
  return crypto.randomUUID().replace(/-/g, '').slice(0, 12);
}

function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  return err === undefined || err === null ? '' : errorText(err);
}

export function useScreenshotFlow(session: CopilotSession) {
  const screenshotInFlightRef = useRef(false);
  const { setError, message, finalize, setPhase, pinnedRef, runningRef } = session;

  const analyzeScreenshotSelection = useCallback(async () => {
    if (screenshotInFlightRef.current) return;
    const cfg = loadConfig();
    if (!cfg.token) {
      setError(NOT_INITIALIZED_SCREENSHOT);
      return;
    }
    screenshotInFlightRef.current = true;
    setError('');
    try {
      await ignoreFailure(() => currentWindow.hide());
      let shot: ScreenshotResult | null = null;
      try {
        shot = (await invoke<ScreenshotResult>('capture_interactive_screenshot')) ?? {};
      } catch (err) {
        const text = messageOf(err) || 'Screenshot failed';
        if (!/cancelled/i.test(text)) setError(text);
      }
      await ignoreFailure(() => currentWindow.show());
      if (pinnedRef.current) await ignoreFailure(() => currentWindow.setAlwaysOnTop(true));
      await ignoreFailure(() => currentWindow.setFocus());
      if (!shot) return;

      const responseId = newResponseId();
      message('q', 'Screenshot selected for analysis.');
      message('a', 'Analyzing screenshot...', true, responseId);
      setPhase('thinking');
      try {
        const mime = shot.mime_type || 'image/jpeg';
        const image = new Blob([b64ToBytes(shot.data_b64 ?? '') as BlobPart], { type: mime });
        const answer = await analyzeScreenshot(cfg.token, {
          image,
          filename: shot.filename || 'screenshot.jpg',
          language: cfg.language || 'en',
          jobTitle: cfg.jobTitle,
          jobDescription: cfg.jobDescription,
          candidateName: cfg.candidateName,
          resumeText: cfg.resumeText,
          interviewType: toBackendInterviewType(cfg.interviewType),
        });
        finalize(responseId, answer?.text || 'No analysis returned.');
      } catch (err) {
        finalize(responseId, 'Screenshot analysis failed.');
        setError(messageOf(err) || 'Screenshot analysis failed');
      }
    } finally {
      screenshotInFlightRef.current = false;
      setPhase(runningRef.current ? 'listening' : 'idle');
    }
  }, [finalize, message, pinnedRef, runningRef, setError, setPhase]);

  // The shell's global shortcut asks for a screenshot, for the page's whole life.
  const flowRef = useRef(analyzeScreenshotSelection);
  flowRef.current = analyzeScreenshotSelection;
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let ended = false;
    void listen('screenshot-requested', () => void flowRef.current()).then((u) => {
      if (ended) u();
      else unlisten = u;
    });
    return () => {
      ended = true;
      unlisten?.();
    };
  }, []);

  return { analyzeScreenshotSelection };
}
