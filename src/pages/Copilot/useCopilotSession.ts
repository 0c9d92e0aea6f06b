import { useCallback, useEffect, useRef, useState } from 'react';
import { cancelInterview } from '../../utils/api';
import { onTranscript, selectPath, startPipeline, stopPipeline, type AsrPath } from '../../utils/asr';
import { b64ToBytes } from '../../utils/base64';
import { loadConfig } from '../../utils/config';
import { CopilotClient, type CopilotEvent } from '../../utils/copilotClient';
import { captureException, setTag } from '../../utils/errorReporting';
import { INTERVIEW_TYPE_CANDIDATE, INTERVIEW_TYPE_INTERVIEWER } from '../../utils/interviewType';
import { currentWindow, errorText, ignoreFailure, invoke, listen } from '../../utils/shell';
import {
  appendToA,
  endStreaming,
  finalizeA,
  pushMessage,
  resetConversation,
  type Conversation,
  type Role,
} from './conversation';
import {
  captureFailureText,
  HINT_CONNECTING,
  HINT_IDLE,
  instructionText,
  NOT_INITIALIZED_START,
  SEED_CANDIDATE,
  SEED_MIC,
  SEED_SYSTEM,
  type Phase,
} from './texts';
import { usePacedConversation } from './usePacedConversation';

interface AudioPcmPayload {
  data_b64?: string;
}

export function useCopilotSession() {
  const [state, setPhase] = useState<Phase>('idle');
  const { conversation, conversationRef, setConversation, showStreamed } = usePacedConversation();
  const [partialQ, setPartialQ] = useState('');
  const [emptyHint, setEmptyHint] = useState(HINT_IDLE);
  const [error, setError] = useState('');
  const [offerMicFallback, setOfferMicFallback] = useState(false);
  const [pinned, setPinned] = useState(true);
  const [running, setRunningState] = useState(false);

  const pinnedRef = useRef(true);
  const runningRef = useRef(false);
  const sessionOpenedRef = useRef(false);
  const clientRef = useRef<CopilotClient | null>(null);
  // The client whose events the page takes; a stopped client's late events are dropped.
  const eventOwnerRef = useRef<CopilotClient | null>(null);
  const asrPathRef = useRef<AsrPath>('cloud');
  const unlistenTranscriptRef = useRef<(() => void) | null>(null);
  const lastTranscriptRef = useRef('');
  const activeRef = useRef(true);
  // Each Start, Pause and Close takes a new generation; a Start whose generation
  // is no longer current stops where it is and undoes what it began.
  const generationRef = useRef(0);
  const startingRef = useRef(false);

  const updateConversation = useCallback(
    (update: (c: Conversation) => Conversation) => setConversation(update(conversationRef.current)),
    [setConversation],
  );

  const setRunning = useCallback((running: boolean) => {
    runningRef.current = running;
    setRunningState(running);
    setPhase(running ? 'listening' : 'idle');
  }, []);

  const reset = useCallback(
    (seed?: string) => {
      setConversation(resetConversation(seed));
      setPartialQ('');
      lastTranscriptRef.current = '';
    },
    [setConversation],
  );

  const message = useCallback(
    (role: Role, text: string, streaming?: boolean, responseId?: unknown) =>
      updateConversation((c) => pushMessage(c, role, text, streaming, responseId)),
    [updateConversation],
  );

  const finalize = useCallback(
    (responseId: unknown, text: string) => updateConversation((c) => finalizeA(c, responseId, text)),
    [updateConversation],
  );

  const removeTranscriptSubscription = useCallback(() => {
    unlistenTranscriptRef.current?.();
    unlistenTranscriptRef.current = null;
  }, []);

  const stopCaptureAndPipeline = useCallback(async () => {
    await ignoreFailure(() => invoke('stop_audio_capture'));
    await stopPipeline();
    removeTranscriptSubscription();
  }, [removeTranscriptSubscription]);

  const pinAgain = useCallback(() => {
    if (pinnedRef.current) void ignoreFailure(() => currentWindow.setAlwaysOnTop(true));
  }, []);

  // A connection that drops ends the answer it cut: it keeps its text and loses its cursor.
  const endCutAnswer = useCallback(() => {
    const before = conversationRef.current;
    updateConversation(endStreaming);
    if (conversationRef.current !== before && runningRef.current) setPhase('listening');
  }, [updateConversation]);

  const handleWsEvent = useCallback(
    (ev: CopilotEvent) => {
      switch (ev.kind) {
        case 'transcript':
          setPartialQ('');
          lastTranscriptRef.current = ev.text;
          message('q', ev.text);
          setPhase('thinking');
          break;
        case 'preview':
          setPartialQ(ev.text);
          break;
        case 'ai_chunk':
          showStreamed(appendToA(conversationRef.current, ev.response_id, ev.text));
          setPhase('streaming');
          break;
        case 'ai_done':
          finalize(ev.response_id, ev.text);
          if (runningRef.current) setPhase('listening');
          break;
        case 'reconnecting':
          endCutAnswer();
          if (runningRef.current || clientRef.current) setError(`Reconnecting (attempt ${ev.attempt})…`);
          break;
        case 'open':
          setError('');
          if (runningRef.current) setPhase('listening');
          break;
        case 'close':
          endCutAnswer();
          // A held client means Start got past the connection: the session counts as live.
          if (runningRef.current || clientRef.current) {
            setError(`Disconnected (${ev.code})`);
            // The session is over: release capture and recognition too.
            clientRef.current = null;
            eventOwnerRef.current = null;
            void stopCaptureAndPipeline();
          }
          setRunning(false);
          break;
        case 'error':
          setError(ev.error || 'Connection error');
          break;
      }
    },
    [endCutAnswer, finalize, message, setRunning, showStreamed, stopCaptureAndPipeline],
  );

  const start = useCallback(
    async (useMic = false) => {
      if (startingRef.current) return;
      setError('');
      setOfferMicFallback(false);
      const cfg = loadConfig();
      if (!cfg.token || !cfg.interviewId) {
        setError(NOT_INITIALIZED_START);
        return;
      }
      startingRef.current = true;
      const gen = ++generationRef.current;
      const current = () => gen === generationRef.current && activeRef.current;
      let client: CopilotClient | null = null;
      let pipelineStarted = false;
      let captureStarted = false;
      let started = false;
      const abandon = async () => {
        if (client && eventOwnerRef.current === client) eventOwnerRef.current = null;
        client?.stop();
        if (captureStarted) await ignoreFailure(() => invoke('stop_audio_capture'));
        if (pipelineStarted) await stopPipeline();
      };
      try {
        // A Start replaces what an earlier one left behind.
        clientRef.current?.stop();
        clientRef.current = null;
        reset();
        setEmptyHint(HINT_CONNECTING);
        removeTranscriptSubscription();

        const language = cfg.language || 'en';
        let path: AsrPath = 'cloud';
        if (language.toLowerCase().startsWith('en')) {
          try {
            path = (await selectPath(language)) === 'local' ? 'local' : 'cloud';
          } catch {
            path = 'cloud';
          }
        }
        if (!current()) return abandon();
        if (path === 'local') {
          try {
            await startPipeline(language);
            pipelineStarted = true;
            if (!current()) return abandon();
            const unlisten = await onTranscript((p) => {
              const c = clientRef.current;
              if (!c || !p?.text) return;
              c.sendTranscriptText(p.text, p.language || loadConfig().language || 'en');
            });
            if (!current()) {
              unlisten();
              return abandon();
            }
            unlistenTranscriptRef.current = unlisten;
          } catch {
            path = 'cloud';
            if (pipelineStarted) {
              await stopPipeline();
              pipelineStarted = false;
            }
          }
        }
        asrPathRef.current = path;

        setTag('interview_id', cfg.interviewId);
        setTag('asr_path', path);
        setTag('interview_type', cfg.interviewType);
        setTag('language', cfg.language);

        const created: CopilotClient = new CopilotClient({
          baseWsUrl: cfg.wsBase,
          token: cfg.token,
          interviewId: cfg.interviewId,
          onEvent: (ev) => {
            if (eventOwnerRef.current === created) handleWsEvent(ev);
          },
        });
        client = created;
        eventOwnerRef.current = created;
        try {
          await client.connect({
            language: cfg.language,
            jobTitle: cfg.jobTitle,
            jobDescription: cfg.jobDescription,
            candidateName: cfg.candidateName,
            resumeText: cfg.resumeText,
            interviewType: cfg.interviewType,
          });
        } catch (err) {
          await abandon();
          removeTranscriptSubscription();
          if (current()) setError(`Connection failed: ${errorText(err)}`);
          return;
        }
        if (!current()) return abandon();
        sessionOpenedRef.current = true;
        clientRef.current = client;

        // The service may end the session while Start still waits on the shell.
        const refused = () => clientRef.current !== client;
        await ignoreFailure(() => currentWindow.setAlwaysOnTop(false));
        if (refused()) {
          pinAgain();
          return;
        }
        const source =
          cfg.interviewType === INTERVIEW_TYPE_INTERVIEWER && !useMic ? 'system' : 'mic';
        try {
          await invoke('start_audio_capture', { source });
          captureStarted = true;
        } catch (err) {
          captureException(err, { audio_source: source });
          clientRef.current = null;
          await abandon();
          removeTranscriptSubscription();
          if (!current()) return;
          const [text, offerMic] = captureFailureText(errorText(err), source);
          setError(text);
          setOfferMicFallback(offerMic);
          pinAgain();
          return;
        }
        if (!current()) return abandon();
        if (refused()) {
          await ignoreFailure(() => invoke('stop_audio_capture'));
          pinAgain();
          return;
        }
        pinAgain();
        setEmptyHint('');
        const seed =
          cfg.interviewType === INTERVIEW_TYPE_CANDIDATE
            ? SEED_CANDIDATE
            : source === 'mic'
              ? SEED_MIC
              : SEED_SYSTEM;
        reset(seed);
        setRunning(true);
        started = true;
      } finally {
        startingRef.current = false;
        // A Start that did not get to run leaves the page as idle as it found it.
        if (!started) setEmptyHint(HINT_IDLE);
      }
    },
    [handleWsEvent, pinAgain, removeTranscriptSubscription, reset, setRunning],
  );

  const stop = useCallback(async () => {
    generationRef.current++;
    eventOwnerRef.current = null;
    await ignoreFailure(() => invoke('stop_audio_capture'));
    await stopPipeline();
    removeTranscriptSubscription();
    clientRef.current?.stop();
    clientRef.current = null;
    setRunning(false);
  }, [removeTranscriptSubscription, setRunning]);

  const close = useCallback(async () => {
    generationRef.current++;
    eventOwnerRef.current = null;
    const cfg = loadConfig();
    const heldClient = clientRef.current;
    const opened = sessionOpenedRef.current;
    await ignoreFailure(() => invoke('stop_audio_capture'));
    await stopPipeline();
    removeTranscriptSubscription();
    if (heldClient) {
      heldClient.stop();
      clientRef.current = null;
    } else if (!opened && cfg.token && cfg.interviewId) {
      await cancelInterview(cfg.token, cfg.interviewId).catch(() => undefined);
    }
    sessionOpenedRef.current = false;
    runningRef.current = false;
    setRunningState(false);
    reset();
    setEmptyHint(HINT_IDLE);
    setError('');
    setOfferMicFallback(false);
    setPhase('idle');
    await ignoreFailure(() => currentWindow.hide());
  }, [removeTranscriptSubscription, reset]);

  const sendInstruction = useCallback((instruction: string) => {
    const client = clientRef.current;
    if (!client) return;
    setPhase('thinking');
    client.sendTranscriptText(
      instructionText(instruction, lastTranscriptRef.current),
      loadConfig().language || 'en',
    );
  }, []);

  const togglePin = useCallback(() => {
    const next = !pinnedRef.current;
    pinnedRef.current = next;
    setPinned(next);
    // A desktop that cannot keep the window on top says why.
    void ignoreFailure(() => currentWindow.setAlwaysOnTop(next).catch((err) => setError(errorText(err))));
  }, []);

  const hideWin = useCallback(() => {
    void ignoreFailure(() => currentWindow.hide());
  }, []);

  // Audio from the shell goes to the service on the cloud path, for the page's whole life.
  useEffect(() => {
    activeRef.current = true;
    let unlisten: (() => void) | null = null;
    let ended = false;
    void listen<AudioPcmPayload>('audio-pcm', (e) => {
      if (!activeRef.current) return;
      const client = clientRef.current;
      if (!client || asrPathRef.current === 'local') return;
      try {
        client.sendAudio(b64ToBytes(e.payload?.data_b64 ?? ''));
      } catch {
        // A block that is not base64 is dropped.
      }
    }).then((u) => {
      if (ended) u();
      else unlisten = u;
    });
    return () => {
      ended = true;
      activeRef.current = false;
      unlisten?.();
      unlistenTranscriptRef.current?.();
      unlistenTranscriptRef.current = null;
      clientRef.current?.stop();
      clientRef.current = null;
    };
  }, []);

  return {
    state,
    running,
    setPhase,
    messages: conversation.messages,
    partialQ,
    emptyHint,
    error,
    setError,
    offerMicFallback,
    pinned,
    pinnedRef,
    runningRef,
    start,
    stop,
    close,
    sendInstruction,
    togglePin,
    hideWin,
    message,
    finalize,
  };
}

export type CopilotSession = ReturnType<typeof useCopilotSession>;
