// The live-session socket "/ws/copilot" of the service stand-in.
import { randomBytes } from 'node:crypto';
import { WebSocketServer } from 'ws';
import { answerFor, audioQuestion, chunksOf, conversationAnswer, instructionAnswer } from './script.mjs';
import { createSpeechDetector } from './vad.mjs';

const TRANSCRIPTION = 1;
const PREVIEW = 2;
const AI_RESPONSE = 3;
const AI_RESPONSE_CHUNK = 4;

// Frames carry ~100 ms of audio or one message with a résumé: far below this.
export const MAX_FRAME_BYTES = 1 << 20;

// Members of upward messages that must have a given type when present.
const MEMBER_TYPES = {
  config: {
    language: 'string',
    job_title: 'string',
    job_description: 'string',
    candidate_name: 'string',
    resume_text: 'string',
    interview_type: 'number',
  },
  transcript_text: { text: 'string', language: 'string' },
};

/** The first member of a message with the wrong type, as a close reason; '' when none. */
function mistypedMember(msg) {
  const types = typeof msg?.type === 'string' && Object.hasOwn(MEMBER_TYPES, msg.type) ? MEMBER_TYPES[msg.type] : {};
  for (const [name, type] of Object.entries(types)) {
    const value = msg[name];
    if (value !== undefined && value !== null && typeof value !== type) return `${name} must be a ${type}`;
  }
  return '';
}

export function createCopilotEndpoint(store, sessionLog, { chunkDelayMs = 40 } = {}) {
  // A refused frame's sender may still be sending: do not wait long for its close frame.
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME_BYTES, closeTimeout: 1000 });
  const sockets = new Set();
  let refuseCount = 0;

  function send(ws, message) {
    if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(message));
  }

  async function streamAnswer(ws, text) {
    const responseId = randomBytes(6).toString('hex');
    for (const piece of chunksOf(text)) {
      send(ws, { type: AI_RESPONSE_CHUNK, text: piece, response_id: responseId });
      await new Promise((r) => setTimeout(r, chunkDelayMs));
    }
    send(ws, { type: AI_RESPONSE, text, response_id: responseId });
  }

  function attach(ws, interview) {
    sockets.add(ws);
    const session = { interviewId: interview.id, config: null, messages: [], audioFrames: 0, audioBytes: 0 };
    sessionLog.push(session);
    let segments = 0;
    // Answers go out one at a time, in the order of the questions.
    let queue = Promise.resolve();
    const answer = (text) => {
      queue = queue.then(() => streamAnswer(ws, text));
    };

    const detector = createSpeechDetector({
      onPreview: () => send(ws, { type: PREVIEW, text: 'Listening to the question…' }),
      onSegment: (seconds) => {
        const question = audioQuestion(segments++, seconds);
        send(ws, { type: TRANSCRIPTION, text: question });
        answer(answerFor(question, session.config));
      },
    });

    ws.on('message', (data, isBinary) => {
      if (isBinary) {
        const buffer = Buffer.isBuffer(data) ? data : Buffer.concat(data);
        session.audioFrames += 1;
        session.audioBytes += buffer.length;
        detector(buffer);
        return;
      }
      let msg;
      try {
        msg = JSON.parse(data.toString('utf8'));
      } catch {
        return;
      }
      session.messages.push(msg);
      const mistyped = mistypedMember(msg);
      if (mistyped) {
        ws.close(1007, mistyped);
        return;
      }
      switch (msg?.type) {
        case 'config':
          session.config = msg;
          break;
        case 'transcript_text': {
          const text = String(msg.text ?? '');
          if (!text) break;
          if (text.startsWith('[meta] ')) {
            answer(instructionAnswer(text));
            break;
          }
          send(ws, { type: TRANSCRIPTION, text });
          answer(answerFor(text, session.config));
          break;
        }
        default:
          break; // ping and stop need no answer
      }
    });
    ws.on('close', () => sockets.delete(ws));
  }

  function handleUpgrade(req, socket, head, url) {
    if (refuseCount > 0) {
      refuseCount -= 1;
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      // Bad frames (too large, not UTF-8) close the socket with their code; nothing more to do.
      ws.on('error', () => {});
      const user = store.userForToken(url.searchParams.get('token') ?? '');
      if (!user) {
        ws.close(4003, 'invalid token');
        return;
      }
      const interview = store.interview(url.searchParams.get('interview_id') ?? '');
      if (!interview || interview.owner !== user.email) {
        ws.close(4004, 'interview not found');
        return;
      }
      attach(ws, interview);
    });
  }

  return {
    handleUpgrade,
    /** Drops every live socket without a close frame: clients see 1006. */
    dropAll() {
      const n = sockets.size;
      for (const ws of sockets) ws.terminate();
      return n;
    },
    /**
     * Streams a given answer to every live socket in pieces of chunkChars, then ends it with
     * finalText; with end false the answer is left unfinished.
     */
    answerAll(text, chunkChars, finalText = text, end = true) {
      const responseId = randomBytes(6).toString('hex');
      for (const ws of sockets) {
        for (let i = 0; i < text.length; i += chunkChars) {
          send(ws, { type: AI_RESPONSE_CHUNK, text: text.slice(i, i + chunkChars), response_id: responseId });
        }
        if (end) send(ws, { type: AI_RESPONSE, text: finalText, response_id: responseId });
      }
      return sockets.size;
    },
    /**
     * A scripted conversation on every live socket: count questions, each reported as a
     * TRANSCRIPTION and answered in `pieces` pieces, pieceDelayMs apart. Resolves once all are sent.
     */
    async converse(count, pieces, pieceDelayMs) {
      const targets = [...sockets];
      for (let n = 1; n <= count; n++) {
        const question = `Scripted question ${n}?`;
        const responseId = randomBytes(6).toString('hex');
        const text = conversationAnswer(question, pieces);
        for (const ws of targets) send(ws, { type: TRANSCRIPTION, text: question });
        for (const piece of chunksOf(text, pieces)) {
          for (const ws of targets) send(ws, { type: AI_RESPONSE_CHUNK, text: piece, response_id: responseId });
          await new Promise((r) => setTimeout(r, pieceDelayMs));
        }
        for (const ws of targets) send(ws, { type: AI_RESPONSE, text, response_id: responseId });
      }
      return targets.length;
    },
    refuseNext(count) {
      refuseCount = count;
    },
    close() {
      for (const ws of sockets) ws.terminate();
      wss.close();
    },
  };
}
