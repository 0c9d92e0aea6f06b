import { API_BASE } from './endpoints';

export class ApiError extends Error {
  status: number;
  constructor(message: string, status = 0) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
}

/** Dispatched on the window when the service refuses a stored token (HTTP 401). */
export const SESSION_EXPIRED_EVENT = 'qv-session-expired';

function noteRefusedToken(token: string, res: Response): void {
  if (token && res.status === 401 && typeof window !== 'undefined') {
    window.dispatchEvent(new Event(SESSION_EXPIRED_EVENT));
  }
}

export function isAuthError(error: unknown): boolean {
  return Number((error as { status?: unknown } | null)?.status) === 401;
}

export interface LoginResponse {
  access_token: string;
  refresh_token?: string;
  user?: { email?: string; [key: string]: unknown };
}

export interface CreateInterviewPayload {
  job_title: string;
  job_description: string;
  interview_type: number;
  language: string;
}

export interface FeedbackInput {
  message: string;
  category?: string;
  imageFile?: File | Blob | null;
}

export interface ScreenshotInput {
  image: Blob;
  filename?: string;
  language?: string;
  jobTitle?: string;
  jobDescription?: string;
  candidateName?: string;
  resumeText?: string;
  /** The service's interview type (see toBackendInterviewType). */
  interviewType?: number;
  prompt?: string;
}

function asMessage(explanation: unknown): string {
  return typeof explanation === 'string' ? explanation : JSON.stringify(explanation);
}

async function jsonRefusal(res: Response): Promise<ApiError> {
  const text = await res.text();
  let explanation: unknown = text;
  try {
    const parsed: unknown = JSON.parse(text);
    const detail = (parsed as { detail?: unknown } | null)?.detail;
    explanation = detail !== undefined && detail !== null && detail !== '' ? detail : parsed;
  } catch {
    // Not JSON: the text itself explains.
  }
  return new ApiError(asMessage(explanation), res.status);
}

async function multipartRefusalMessage(res: Response): Promise<string> {
  const text = await res.text();
  let explanation: unknown;
  try {
    explanation = (JSON.parse(text) as { detail?: unknown } | null)?.detail ?? '';
  } catch {
    explanation = text;
  }
  return asMessage(explanation);
}

/** The REST client bound to one API origin. */
export function createApiClient(apiBase: string) {
  async function requestJson<T>(method: string, path: string, token: string, body?: unknown): Promise<T> {
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (token) headers.Authorization = `Bearer ${token}`;
    const res = await fetch(apiBase + path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (res.ok) return (await res.json()) as T;
    noteRefusedToken(token, res);
    throw await jsonRefusal(res);
  }

  async function postMultipart(path: string, token: string, form: FormData): Promise<Response> {
    const res = await fetch(apiBase + path, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
      body: form,
    });
    noteRefusedToken(token, res);
    return res;
  }

  return {
    login(email: string, password: string): Promise<LoginResponse> {
      return requestJson('POST', '/auth/login', '', { email, password });
    },

    googleDesktopClaim(args: { session_id: string; state: string }): Promise<LoginResponse> {
      return requestJson('POST', '/auth/google/desktop/claim', '', {
        session_id: args.session_id,
        state: args.state,
      });
    },

    appleNativeLogin(args: {
      identity_token: string;
      email?: string | null;
      given_name?: string | null;
      family_name?: string | null;
    }): Promise<LoginResponse> {
      return requestJson('POST', '/auth/apple/native', '', {
        identity_token: args.identity_token,
        email: args.email || null,
        given_name: args.given_name || null,
        family_name: args.family_name || null,
      });
    },

    getMe(token: string): Promise<{ email?: string; [key: string]: unknown }> {
      return requestJson('GET', '/auth/me', token);
    },

    deleteAccount(token: string): Promise<unknown> {
      return requestJson('DELETE', '/auth/account', token);
    },

    createInterview(token: string, payload: CreateInterviewPayload): Promise<{ id: string | number; [key: string]: unknown }> {
      return requestJson('POST', '/interviews', token, {
        job_title: payload.job_title,
        job_description: payload.job_description,
        interview_type: payload.interview_type,
        language: payload.language,
      });
    },

    cancelInterview(token: string, interviewId: string): Promise<unknown> {
      return requestJson('POST', `/interviews/${interviewId}/cancel`, token);
    },

    async uploadResume(token: string, file: File): Promise<{ filename: string; resume_text: string }> {
      const form = new FormData();
      form.append('file', file, file.name);
      const res = await postMultipart('/interviews/upload-resume', token, form);
      if (res.ok) return res.json();
      throw new ApiError(await multipartRefusalMessage(res), res.status);
    },

    async submitFeedback(token: string, input: FeedbackInput): Promise<unknown> {
      const form = new FormData();
      form.append('message', input.message);
      form.append('category', input.category || 'general');
      if (input.imageFile) {
        const name = (input.imageFile as File).name || 'image';
        form.append('image', input.imageFile, name);
      }
      const res = await postMultipart('/feedback', token, form);
      if (res.ok) return res.json();
      throw new Error(await multipartRefusalMessage(res));
    },

    async analyzeScreenshot(token: string, input: ScreenshotInput): Promise<{ text?: string }> {
      const form = new FormData();
      form.append('image', input.image, input.filename || 'screenshot.jpg');
      form.append('language', input.language || 'en');
      form.append('job_title', input.jobTitle ?? '');
      form.append('job_description', input.jobDescription ?? '');
      form.append('candidate_name', input.candidateName ?? '');
      form.append('resume_text', input.resumeText ?? '');
      form.append('interview_type', String(input.interviewType ?? 3));
      if (input.prompt) form.append('prompt', input.prompt);
      const res = await postMultipart('/ai/analyze-screenshot', token, form);
      if (res.ok) return res.json();
      throw new Error(await multipartRefusalMessage(res));
    },
  };
}

export type ApiClient = ReturnType<typeof createApiClient>;

const client = createApiClient(API_BASE);

export const login = client.login;
export const googleDesktopClaim = client.googleDesktopClaim;
export const appleNativeLogin = client.appleNativeLogin;
export const getMe = client.getMe;
export const deleteAccount = client.deleteAccount;
export const createInterview = client.createInterview;
export const cancelInterview = client.cancelInterview;
export const uploadResume = client.uploadResume;
export const submitFeedback = client.submitFeedback;
export const analyzeScreenshot = client.analyzeScreenshot;
