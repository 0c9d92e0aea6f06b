/** Interview types as the session record stores them. */
export const INTERVIEW_TYPE_CANDIDATE = 0;
export const INTERVIEW_TYPE_INTERVIEWER = 1;
export const INTERVIEW_TYPE_COPILOT = 3;

/** The service's values. */
export const BACKEND_INTERVIEWER = 1;
export const BACKEND_CANDIDATE = 2;
export const BACKEND_COPILOT = 3;

/** Stored type to the service's: 1 stays 1, 3 stays 3, anything else is candidate (2). */
export function toBackendInterviewType(stored: unknown): number {
  if (stored === INTERVIEW_TYPE_INTERVIEWER) return BACKEND_INTERVIEWER;
  if (stored === INTERVIEW_TYPE_COPILOT) return BACKEND_COPILOT;
  return BACKEND_CANDIDATE;
}
