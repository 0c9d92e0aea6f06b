export interface LoggedRequest {
  method: string;
  path: string;
  headers: { authorization: string | null; 'content-type': string | null };
  body?: Record<string, unknown>;
  parts?: Array<{ name: string; value?: string; filename?: string; type?: string; size?: number }>;
}

export interface SessionLog {
  interviewId: string;
  config: Record<string, unknown> | null;
  messages: Array<Record<string, unknown>>;
  audioFrames: number;
  audioBytes: number;
}

export interface DevService {
  port: number;
  url: string;
  wsUrl: string;
  requests: LoggedRequest[];
  sessions: SessionLog[];
  close(): Promise<void>;
}

export function startDevService(options?: {
  port?: number;
  host?: string;
  email?: string;
  password?: string;
  extraOrigins?: string[];
  chunkDelayMs?: number;
  manifestVersion?: string;
  stateFile?: string;
  reset?: boolean;
}): Promise<DevService>;
