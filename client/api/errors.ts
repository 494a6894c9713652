export type ApiErrorCode =
  | 'TIMEOUT'
  | 'NETWORK_ERROR'
  | 'UNAUTHORIZED'
  | 'FORBIDDEN'
  | 'STAFF_SESSION'
  | 'STAFF_SESSION_ENDED'
  | 'NOT_FOUND'
  | 'CONFLICT'
  | 'VALIDATION'
  | 'RATE_LIMITED'
  | 'SERVER_ERROR'
  | 'UNKNOWN';

const UNEXPECTED = 'An unexpected error occurred.';

export class ApiError extends Error {
  readonly status: number;
  readonly code: ApiErrorCode | string;
  override readonly cause: unknown;

  constructor(status: number, code: ApiErrorCode | string, message: string, cause?: unknown) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
    this.cause = cause;
  }
}

export function statusCode(status: number): { code: ApiErrorCode; message: string } {
  switch (status) {
    case 401:
      return { code: 'UNAUTHORIZED', message: 'Session expired. Please sign in again.' };
    case 403:
      return { code: 'FORBIDDEN', message: 'You do not have permission to perform this action.' };
    case 404:
      return { code: 'NOT_FOUND', message: 'The requested resource was not found.' };
    case 409:
      return { code: 'CONFLICT', message: UNEXPECTED };
    case 422:
      return { code: 'VALIDATION', message: 'Please check your input and try again.' };
    case 429:
      return { code: 'RATE_LIMITED', message: 'Too many requests. Please wait a moment.' };
    default:
      if (status >= 500) return { code: 'SERVER_ERROR', message: 'Something went wrong on our end. Please try again.' };
      return { code: 'UNKNOWN', message: UNEXPECTED };
  }
}

/** First non-blank text in `message`, then `error`, then `detail`, searching nested objects the same way. */
export function findMessage(value: unknown, depth = 0): string | undefined {
  if (typeof value === 'string') {
    const text = value.trim();
    return text ? text : undefined;
  }
  if (value === null || typeof value !== 'object' || depth > 8) return undefined;
  const record = value as Record<string, unknown>;
  for (const key of ['message', 'error', 'detail']) {
    const found = findMessage(record[key], depth + 1);
    if (found) return found;
  }
  return undefined;
}

function isApiErrorShaped(value: unknown): value is ApiError {
  if (value === null || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  return typeof v.status === 'number' && typeof v.code === 'string' && typeof v.message === 'string';
}

interface HttpFailure {
  isAxiosError?: boolean;
  code?: string;
  response?: { status: number; data?: unknown };
}

export function toApiError(err: unknown): ApiError {
  if (err instanceof ApiError) return err;
  const http = (err ?? {}) as HttpFailure;
  if (http.isAxiosError) {
    if (http.response) {
      const { code, message } = statusCode(http.response.status);
      return new ApiError(http.response.status, code, findMessage(http.response.data) ?? message, err);
    }
    if (http.code === 'ECONNABORTED' || http.code === 'ETIMEDOUT') {
      return new ApiError(0, 'TIMEOUT', 'Request timed out. Please try again.', err);
    }
    return new ApiError(0, 'NETWORK_ERROR', 'Unable to reach the server. Check your connection.', err);
  }
  // Checked after the HTTP case: the HTTP library's own errors carry a status and code too.
  if (isApiErrorShaped(err)) return err;
  return new ApiError(0, 'UNKNOWN', findMessage(err) ?? UNEXPECTED, err);
}

/** The service's own reason code of a refusal (its answer's `code`), for the few answers a screen tells apart. */
export function serviceCode(err: unknown): string | undefined {
  const data = ((err instanceof ApiError ? err.cause : err) as HttpFailure | undefined)?.response?.data;
  const code = data !== null && typeof data === 'object' ? (data as Record<string, unknown>).code : undefined;
  return typeof code === 'string' ? code : undefined;
}
