// Energy-based speech detection over 16 kHz mono float32 little-endian frames.

const SAMPLE_RATE = 16000;
const SPEECH_RMS = 0.02;
const MIN_SPEECH_S = 0.2;
const END_SILENCE_S = 0.5;
const PREVIEW_AFTER_S = 0.3;

export function rmsOf(buffer) {
  const count = Math.floor(buffer.length / 4);
  if (count === 0) return 0;
  let sum = 0;
  for (let i = 0; i < count; i++) {
    const v = buffer.readFloatLE(i * 4);
    sum += v * v;
  }
  return Math.sqrt(sum / count);
}

/**
 * Feeds frames; calls onPreview(seconds) once per segment while speech goes on and
 * onSegment(seconds) when speech is followed by enough silence.
 */
export function createSpeechDetector({ onPreview, onSegment }) {
  let speech = 0;
  let silence = 0;
  let previewed = false;
  return function feed(buffer) {
    const seconds = Math.floor(buffer.length / 4) / SAMPLE_RATE;
    if (rmsOf(buffer) >= SPEECH_RMS) {
      speech += seconds;
      silence = 0;
      if (!previewed && speech >= PREVIEW_AFTER_S) {
        previewed = true;
        onPreview(speech);
      }
      return;
    }
    if (speech === 0) return;
    silence += seconds;
    if (silence >= END_SILENCE_S) {
      const length = speech;
      speech = 0;
      silence = 0;
      previewed = false;
      if (length >= MIN_SPEECH_S) onSegment(length);
    }
  };
}
