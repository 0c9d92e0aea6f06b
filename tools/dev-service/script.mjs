// Scripted texts of the service stand-in: no model, answers built from the question.

const AUDIO_QUESTIONS = [
  'Can you walk me through a project you are proud of?',
  'How do you handle disagreements within your team?',
  'What would you improve in the last system you designed?',
  'Tell me about a time you had to learn something quickly.',
];

export function audioQuestion(index, seconds) {
  const q = AUDIO_QUESTIONS[index % AUDIO_QUESTIONS.length];
  return `${q} (${seconds.toFixed(1)} s of speech)`;
}

export function answerFor(question, config) {
  const role = config?.job_title ? ` as a ${config.job_title}` : '';
  return [
    `**Suggested answer**${role}, to: ${question}`,
    '',
    '- Start with the situation and your **role** in it.',
    '- Describe the `actions` you took and why.',
    '- Close with a measurable result.',
    '',
    '> Keep it under two minutes.',
  ].join('\n');
}

/** An answer long enough to stream in `pieces` pieces of a few words each. */
export function conversationAnswer(question, pieces) {
  const paragraph = answerFor(question, null);
  const parts = [paragraph];
  while (parts.join('\n\n').length < pieces * 12) parts.push(paragraph.split('\n').slice(2).join('\n'));
  return parts.join('\n\n');
}

export function instructionAnswer(instruction) {
  const what = instruction.replace(/^\[meta\]\s*/, '');
  return `**Reworked answer.** Following your instruction: ${what}\n\n1. A shorter opening.\n2. One concrete example.`;
}

/** Splits a text into a few pieces whose concatenation is the text. */
export function chunksOf(text, count = 4) {
  const size = Math.max(1, Math.ceil(text.length / count));
  const pieces = [];
  for (let i = 0; i < text.length; i += size) pieces.push(text.slice(i, i + size));
  return pieces;
}

export function analysisText({ bytes, type, jobTitle, language }) {
  const role = jobTitle ? ` for the ${jobTitle} role` : '';
  return [
    `**Screenshot analysis**${role} (${bytes} bytes, ${type || 'unknown type'}, language ${language || 'en'}).`,
    '',
    '- The selection shows a question on screen.',
    '- Suggested approach: restate it, then answer step by step.',
  ].join('\n');
}

/** Text of an uploaded résumé: plain text as is, other formats by their printable runs. */
export function resumeTextOf(filename, bytes) {
  if (/\.(txt|md)$/i.test(filename)) return bytes.toString('utf8').trim();
  const runs = bytes.toString('latin1').match(/[A-Za-z0-9 ,.;:@()'\-]{4,}/g) ?? [];
  return runs.join(' ').replace(/\s+/g, ' ').trim();
}
