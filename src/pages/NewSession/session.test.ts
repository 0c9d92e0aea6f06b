import { describe, expect, it } from 'vitest';
import { classifyResume, MAX_RESUME_BYTES } from './resumeFile';
import { modelKeyOf, normalizeSpeechLanguage } from '../../utils/speechLanguages';
import { buildInterviewDescription, type WizardFields } from './startSession';

const BASE: WizardFields = {
  mode: 1,
  company: '',
  candidateName: '',
  jobTitle: '',
  jobDescription: 'ignored in interviewer mode',
  language: 'en',
  resumeText: '',
  resumeName: '',
  rememberResume: false,
};

describe('interview description', () => {
  it.each([
    [
      'interviewer: name, role and résumé',
      { candidateName: 'A', jobTitle: 'T', resumeText: 'R' },
      'Candidate name: A\nJob title: T\n\nResume:\nR',
    ],
    ['interviewer: company only', { company: 'C' }, 'Company: C'],
    ['interviewer: résumé only', { resumeText: 'R' }, 'Resume:\nR'],
    ['interviewer: nothing', {}, ''],
    ['candidate: the job description as entered', { mode: 0, jobDescription: ' JD ', resumeText: 'R' }, ' JD '],
  ])('%s', (_name, patch, expected) => {
    expect(buildInterviewDescription({ ...BASE, ...patch })).toBe(expected);
  });
});

describe('résumé files', () => {
  it.each([
    ['notes.markdown', 10, { kind: 'local' }],
    ['cv.TXT', 10, { kind: 'local' }],
    ['CV.PDF', 10, { kind: 'upload' }],
    ['cv.docx', MAX_RESUME_BYTES, { kind: 'upload' }],
    ['cv.doc', 10, { error: 'Unsupported file format. Only .txt, .md, .pdf and .docx are allowed.' }],
    ['cv.pdf', MAX_RESUME_BYTES + 1, { error: 'File too large. Maximum size is 5MB.' }],
  ])('%s of %i bytes', (name, size, expected) => {
    expect(classifyResume({ name, size })).toEqual(expected);
  });
});

describe('speech languages', () => {
  it.each([
    ['de', 'de', null],
    ['en', 'en', 'en'],
    ['fr-CA', 'en', 'en'],
    ['', 'en', 'en'],
  ])('%j normalises to %s with model key %s', (stored, normal, key) => {
    expect(normalizeSpeechLanguage(stored)).toBe(normal);
    expect(modelKeyOf(normalizeSpeechLanguage(stored))).toBe(key);
  });

  it('gives English-like codes in any case the English model', () => {
    expect(modelKeyOf('EN-us')).toBe('en');
  });
});
