import { uploadResume } from '../../utils/api';
import { loadConfig } from '../../utils/config';

export const MAX_RESUME_BYTES = 5 * 1024 * 1024;
export const RESUME_ACCEPT =
  '.txt,.md,.markdown,.pdf,.docx,text/plain,text/markdown,application/pdf,application/vnd.openxmlformats-officedocument.wordprocessingml.document';

const LOCAL_ENDINGS = ['.txt', '.md', '.markdown'];
const UPLOAD_ENDINGS = ['.pdf', '.docx'];

export type ResumeKind = 'local' | 'upload';

/** How a chosen file is read, or the refusal text. */
export function classifyResume(file: { name: string; size: number }): { kind: ResumeKind } | { error: string } {
  const name = file.name.toLowerCase();
  const kind: ResumeKind | null = LOCAL_ENDINGS.some((e) => name.endsWith(e))
    ? 'local'
    : UPLOAD_ENDINGS.some((e) => name.endsWith(e))
      ? 'upload'
      : null;
  if (!kind) return { error: 'Unsupported file format. Only .txt, .md, .pdf and .docx are allowed.' };
  if (file.size > MAX_RESUME_BYTES) return { error: 'File too large. Maximum size is 5MB.' };
  return { kind };
}

/** Text files are read on the device; PDF and Word files go to the service for their text. */
export async function readResume(file: File, kind: ResumeKind): Promise<{ name: string; text: string }> {
  if (kind === 'local') return { name: file.name, text: await file.text() };
  const { token } = loadConfig();
  if (!token) throw new Error('You must be signed in to upload PDF or DOCX resumes.');
  const answer = await uploadResume(token, file);
  return { name: answer.filename || file.name, text: answer.resume_text ?? '' };
}
